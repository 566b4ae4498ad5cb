// The drop entry that end-to-end tests use: taken only under --automation, refused by the
// access list otherwise, and its arguments read strictly.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fake_window.hpp"
#include "shell/automation_drop.hpp"
#include "shell/shell_commands.hpp"

namespace pixmoor::shell {
namespace {

// Runs one command through a shell built with no drop injector. The reply writes to a local, so it
// has to come before this function returns; if none has come by then, the result is the error "no
// answer".
Result<std::string> call_without_automation(const std::string& command) {
    CommandTable program;
    SettingsStores stores{"settings.json"};
    PageChannel channel;
    FakeWindow window;
    ShellCommands commands{program, stores, channel, window};
    std::optional<Result<std::string>> answer;
    commands.call(command, Json{{"paths", Json::array({"/tmp/a.jpg"})}},
                  [&](Result<std::string> result) { answer.emplace(std::move(result)); });
    return answer.value_or(fail("no answer"));
}

TEST(AutomationDrop, IsTakenOnlyUnderAutomationAndOtherwiseRefusedByTheAccessList) {
    struct Case {
        std::string command;
        bool automation;
        bool taken;
    };
    // The last two rows differ from the real name in the operation or in letter case, so they are
    // refused even with automation on: the name must match exactly.
    const Case cases[] = {
        {"plugin:automation|drop", true, true},
        {"plugin:automation|drop", false, false},
        {"plugin:automation|drag", true, false},
        {"plugin:Automation|drop", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command + (c.automation ? " with --automation" : " without --automation"));
        EXPECT_EQ(takes_injected_drop(c.command, c.automation), c.taken);
        // Only refused rows go on to the shell. It has no injector whatever the row says, so the
        // refusal has to come from the access list.
        if (c.taken) continue;
        const auto answer = call_without_automation(c.command);
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error(), "Command " + c.command + " not allowed by ACL");
    }
}

TEST(AutomationDrop, ReadsPathsAndAPositionThatDefaultsToTheWindowsMiddle) {
    // A space, non-ASCII letters and a fractional coordinate must all come through unchanged.
    auto placed =
        read_injected_drop(Json::parse(R"({"paths": ["/a b/写真.jpg", "/c"], "position": {"x": 10, "y": 20.5}})"));
    ASSERT_TRUE(placed.ok()) << placed.error();
    EXPECT_EQ(placed->paths, (std::vector<std::string>{"/a b/写真.jpg", "/c"}));
    EXPECT_EQ(placed->position.x, 10);
    EXPECT_EQ(placed->position.y, 20.5);

    // An empty list of paths is still a valid drop. The default position is half of 760 by 820,
    // the logical size FakeWindow starts with: 380 and 410.
    auto centred = read_injected_drop(Json::parse(R"({"paths": []})"));
    ASSERT_TRUE(centred.ok()) << centred.error();
    EXPECT_TRUE(centred->paths.empty());
    EXPECT_EQ(centred->position.x, 380);
    EXPECT_EQ(centred->position.y, 410);
}

TEST(AutomationDrop, RefusesMalformedArguments) {
    struct Case {
        const char* args;
        const char* key;
        const char* reason;  // the text after the key's prefix, when it is the drop's own
    };
    // An array in place of the object reads as a missing field, and a position without y is
    // refused, not filled in from the default. Where the reason is null, only the prefix naming
    // the key and command is compared.
    const Case cases[] = {
        {R"({})", "paths", "missing field `paths`"},
        {R"([])", "paths", "missing field `paths`"},
        {R"({"paths": "/a"})", "paths", nullptr},
        {R"({"paths": [1]})", "paths", nullptr},
        {R"({"paths": [], "position": {"x": 1}})", "position", "expected {\"x\": number, \"y\": number}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        auto drop = read_injected_drop(Json::parse(c.args));
        ASSERT_FALSE(drop.ok());
        const std::string prefix = std::string("invalid args `") + c.key + "` for command `plugin:automation|drop`: ";
        EXPECT_TRUE(drop.error().starts_with(prefix)) << drop.error();
        if (c.reason != nullptr) {
            EXPECT_EQ(drop.error(), prefix + c.reason);
        }
    }
}

}  // namespace
}  // namespace pixmoor::shell
