// The settings store: one shared copy per file, whole-copy saves with a two-space indent that
// replace the file in one step, and unreadable files left alone until a save.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>

#include "fake_window.hpp"
#include "shell/shell_commands.hpp"
#include "support/temp_folder.hpp"

namespace pixmoor::shell {
namespace {

// Calls the store the way the page does, through the access-checked command surface.
struct StorePage {
    Json call(const std::string& operation, Json args) {
        std::optional<Result<std::string>> answer;
        commands.call("plugin:store|" + operation, args,
                      [&](Result<std::string> result) { answer.emplace(std::move(result)); });
        if (!answer || !answer->ok()) {
            ADD_FAILURE() << operation << " failed: " << (answer ? answer->error() : "no answer");
            return Json();
        }
        return Json::parse(answer->value());
    }
    std::string error(const std::string& operation, Json args) {
        std::optional<Result<std::string>> answer;
        commands.call("plugin:store|" + operation, args,
                      [&](Result<std::string> result) { answer.emplace(std::move(result)); });
        return answer && !answer->ok() ? answer->error() : "(succeeded)";
    }

    CommandTable program;
    SettingsStores stores;
    PageChannel channel;
    FakeWindow window;
    ShellCommands commands{program, stores, channel, window};
};

TEST(SettingsStore, OnePathOneSharedCopy) {
    TempFolder folder;
    std::filesystem::create_directory(folder.path() / "sub");
    StorePage page;
    const Json first = page.call("load", {{"path", folder.file("settings.json")}});
    const Json again = page.call("load", {{"path", folder.file("sub/../settings.json")}});
    const Json other = page.call("load", {{"path", folder.file("other.json")}});
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
    EXPECT_EQ(page.call("get_store", {{"path", folder.file("./settings.json")}}), first);
    EXPECT_EQ(page.call("get_store", {{"path", folder.file("never.json")}}), Json());

    page.call("set", {{"rid", first}, {"key", "theme"}, {"value", "dark"}});
    EXPECT_EQ(page.call("get", {{"rid", again}, {"key", "theme"}}), Json::array({"dark", true}));
    EXPECT_EQ(page.call("get", {{"rid", other}, {"key", "theme"}}), Json::array({nullptr, false}));
    // A stored null is there; a missing key is not.
    page.call("set", {{"rid", first}, {"key", "nothing"}, {"value", nullptr}});
    EXPECT_EQ(page.call("get", {{"rid", first}, {"key", "nothing"}}), Json::array({nullptr, true}));
    // Setting changes memory only.
    EXPECT_FALSE(std::filesystem::exists(folder.file("settings.json")));
}

TEST(SettingsStore, SaveWritesTheWholeCopyIndentedByTwoSpaces) {
    TempFolder folder;
    StorePage page;
    const std::string path = folder.file("settings.json");
    const Json rid = page.call("load", {{"path", path}});
    page.call("set", {{"rid", rid}, {"key", "selectedSizes"}, {"value", {400, 1920}}});
    page.call("set", {{"rid", rid}, {"key", "autoConvert"}, {"value", true}});
    page.call("set", {{"rid", rid}, {"key", "theme"}, {"value", "自動"}});
    page.call("set", {{"rid", rid}, {"key", "customSizes"}, {"value", Json::array()}});
    page.call("save", {{"rid", rid}});
    EXPECT_EQ(read_text(path),
              "{\n"
              "  \"autoConvert\": true,\n"
              "  \"customSizes\": [],\n"
              "  \"selectedSizes\": [\n"
              "    400,\n"
              "    1920\n"
              "  ],\n"
              "  \"theme\": \"自動\"\n"
              "}");
}

TEST(SettingsStore, SaveReplacesTheFileInOneStep) {
    TempFolder folder;
    const std::string path = folder.file("settings.json");
    write_text(path, "{\"theme\": \"light\"}");
    // A second name for the old file: a save that wrote into the file in place would change
    // it too; one that writes a new file and renames it over the old leaves it as it was.
    ASSERT_EQ(::link(path.c_str(), folder.file("old-link").c_str()), 0);

    StorePage page;
    const Json rid = page.call("load", {{"path", path}});
    EXPECT_EQ(page.call("get", {{"rid", rid}, {"key", "theme"}}), Json::array({"light", true}));
    page.call("set", {{"rid", rid}, {"key", "theme"}, {"value", "dark"}});
    page.call("save", {{"rid", rid}});

    EXPECT_EQ(read_text(folder.file("old-link")), "{\"theme\": \"light\"}");
    EXPECT_EQ(Json::parse(read_text(path)), Json({{"theme", "dark"}}));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"old-link", "settings.json"}));
}

TEST(SettingsStore, UnreadableFileGivesAnEmptyCopyAndSurvivesUntilSaved) {
    const char* contents[] = {"{\"theme\": \"dark\",", "[1, 2]", "\"text\"", "\xff\xfe{}", ""};
    for (const char* content : contents) {
        TempFolder folder;
        const std::string path = folder.file("settings.json");
        write_text(path, content);
        StorePage page;
        const Json rid = page.call("load", {{"path", path}});
        EXPECT_EQ(page.call("length", {{"rid", rid}}), 0) << content;
        page.call("set", {{"rid", rid}, {"key", "theme"}, {"value", "light"}});
        EXPECT_EQ(read_text(path), content);
        // Reloading cannot make sense of the file either, and keeps what is in memory.
        EXPECT_EQ(page.error("reload", {{"rid", rid}}),
                  fmt::format("the settings file {} does not hold a JSON object", path));
        EXPECT_EQ(page.call("get", {{"rid", rid}, {"key", "theme"}}), Json::array({"light", true}));
        page.call("save", {{"rid", rid}});
        EXPECT_EQ(Json::parse(read_text(path)), Json({{"theme", "light"}})) << content;
    }
}

TEST(SettingsStore, SaveCreatesMissingFolders) {
    TempFolder folder;
    StorePage page;
    const std::string path = folder.file("config/pixmoor/settings.json");
    const Json rid = page.call("load", {{"path", path}});
    page.call("set", {{"rid", rid}, {"key", "autoOpenFolder"}, {"value", false}});
    page.call("save", {{"rid", rid}});
    EXPECT_EQ(read_text(path), "{\n  \"autoOpenFolder\": false\n}");
}

TEST(SettingsStore, SaveFailureIsReportedAndTheCopyKept) {
    TempFolder folder;
    // The folder the file should go in is a file.
    write_text(folder.file("blocked"), "");
    StorePage page;
    const Json rid = page.call("load", {{"path", folder.file("blocked/settings.json")}});
    page.call("set", {{"rid", rid}, {"key", "theme"}, {"value", "dark"}});
    EXPECT_NE(page.error("save", {{"rid", rid}}).find("cannot create the folder"), std::string::npos);
    EXPECT_EQ(page.call("get", {{"rid", rid}, {"key", "theme"}}), Json::array({"dark", true}));
    EXPECT_EQ(read_text(folder.file("blocked")), "");
}

TEST(SettingsStore, TheOtherOperations) {
    TempFolder folder;
    const std::string path = folder.file("settings.json");
    write_text(path, "{\"b\": 2, \"a\": [1]}");
    StorePage page;
    const Json rid = page.call("load", {{"path", path}});
    EXPECT_EQ(page.call("keys", {{"rid", rid}}), Json({"a", "b"}));
    EXPECT_EQ(page.call("values", {{"rid", rid}}), Json({Json::array({1}), 2}));
    EXPECT_EQ(page.call("entries", {{"rid", rid}}),
              Json::array({Json::array({"a", Json::array({1})}), Json::array({"b", 2})}));
    EXPECT_EQ(page.call("length", {{"rid", rid}}), 2);
    EXPECT_EQ(page.call("has", {{"rid", rid}, {"key", "a"}}), true);
    EXPECT_EQ(page.call("delete", {{"rid", rid}, {"key", "a"}}), true);
    EXPECT_EQ(page.call("delete", {{"rid", rid}, {"key", "a"}}), false);
    EXPECT_EQ(page.call("has", {{"rid", rid}, {"key", "a"}}), false);
    page.call("reload", {{"rid", rid}});
    EXPECT_EQ(page.call("length", {{"rid", rid}}), 2);
    page.call("clear", {{"rid", rid}});
    EXPECT_EQ(page.call("length", {{"rid", rid}}), 0);
    page.call("set", {{"rid", rid}, {"key", "x"}, {"value", 1}});
    page.call("reset", {{"rid", rid}});
    EXPECT_EQ(page.call("keys", {{"rid", rid}}), Json::array());
    // A file that has gone away reloads as empty.
    std::filesystem::remove(path);
    page.call("set", {{"rid", rid}, {"key", "x"}, {"value", 1}});
    page.call("reload", {{"rid", rid}});
    EXPECT_EQ(page.call("length", {{"rid", rid}}), 0);
}

TEST(SettingsStore, BadCallsAreRefusedWithTheirReason) {
    StorePage page;
    EXPECT_EQ(page.error("get", {{"rid", 7}, {"key", "theme"}}), "no settings store with id 7");
    EXPECT_EQ(
        page.error("load", Json::object()),
        "invalid args `path` for command `plugin:store|load`: command plugin:store|load missing required key path");
    TempFolder folder;
    const Json rid = page.call("load", {{"path", folder.file("settings.json")}});
    EXPECT_EQ(
        page.error("set", {{"rid", rid}, {"key", "theme"}}),
        "invalid args `value` for command `plugin:store|set`: command plugin:store|set missing required key value");
    EXPECT_EQ(page.error("get", {{"rid", rid}, {"key", 3}}),
              "invalid args `key` for command `plugin:store|get`: invalid type: integer `3`, expected a string");
}

}  // namespace
}  // namespace pixmoor::shell
