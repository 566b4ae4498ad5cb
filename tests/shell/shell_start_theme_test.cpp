// The theme the window starts in, before the page has read its settings.

#include <gtest/gtest.h>

#include <string>

#include "shell/start_theme.hpp"
#include "support/temp_folder.hpp"

namespace pixmoor::shell {
namespace {

TEST(StartTheme, SavedDarkOrLightHoldsAnythingElseFollowsTheSystem) {
    // One start of the window: the saved file, what the system prefers and the theme expected.
    struct Case {
        const char* content;  // null: no settings file
        bool system_dark;
        bool dark;
    };
    // In the first two rows the system prefers the opposite of the saved theme, so only the file
    // can give the right result. An unknown name, a missing file and a damaged one count like
    // "auto".
    const Case cases[] = {
        {R"({"theme": "dark"})", false, true},
        {R"({"theme": "light"})", true, false},
        {R"({"theme": "auto"})", true, true},
        {R"({"theme": "auto"})", false, false},
        {R"({"theme": "sepia"})", true, true},
        {nullptr, true, true},
        {nullptr, false, false},
        {"{ not json", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content != nullptr ? c.content : "no file");
        TempFolder folder;
        const std::string path = folder.file("settings.json");
        if (c.content != nullptr) write_text(path, c.content);
        // Built after the file is written, so the store can't miss it.
        SettingsStores stores(path);
        EXPECT_EQ(starts_dark(stores, c.system_dark), c.dark);
    }
}

}  // namespace
}  // namespace pixmoor::shell
