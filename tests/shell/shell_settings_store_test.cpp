// The settings store: the settings file only, one shared copy of it, whole-copy saves with a
// two-space indent that replace the file in one step, only the page's kept settings, and a damaged
// or hostile file kept aside instead of stopping the window or being lost.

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
    explicit StorePage(const std::string& settings_path) : stores(settings_path) {}

    // Expects the command to answer before commands.call returns; a later answer would count as
    // "no answer". A failure is recorded without ending the test, and the null value returned then
    // usually fails the caller's comparison too.
    Json call(const std::string& operation, Json args) {
        std::optional<Result<std::string>> answer;
        commands.call("plugin:store|" + operation, args,
                      [&](Result<std::string> result) { answer.emplace(std::move(result)); });
        if (!answer || !answer->ok()) {
            ADD_FAILURE() << operation << " failed: " << (answer ? answer->error() : "no answer");
            return Json();
        }
        // A successful answer is JSON text, so even an operation called only for its effect must
        // answer with something that parses.
        return Json::parse(answer->value());
    }
    // The counterpart of call for operations that should be refused. The fixed text matches none
    // of the expected messages, so an unexpected success shows up as a readable mismatch.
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
    // Declared last because it is built from the four members above it: members are initialised in
    // the order of declaration and destroyed in reverse.
    ShellCommands commands{program, stores, channel, window};
};

TEST(SettingsStore, TheSettingsFileOnlyAsOneSharedCopy) {
    TempFolder folder;
    std::filesystem::create_directory(folder.path() / "sub");
    // The content is valid and has a key the store keeps, so the refusals below can only come from
    // the path.
    write_text(folder.file("other.json"), "{\"theme\": \"secret\"}");
    StorePage page(folder.file("settings.json"));
    const Json first = page.call("load", {{"path", folder.file("settings.json")}});
    // The folder sub exists, so this is another valid spelling of the same file. It must give the
    // same id, as must the "./" spelling below; comparing the paths as plain text would not do
    // that.
    const Json again = page.call("load", {{"path", folder.file("sub/../settings.json")}});
    EXPECT_EQ(first, again);
    EXPECT_EQ(page.call("get_store", {{"path", folder.file("./settings.json")}}), first);
    // Page script can neither read nor write any other file through the store.
    for (const std::string& other : {folder.file("other.json"), folder.file("never.json"), std::string("/etc/x")}) {
        // One path exists, one doesn't and one lies outside the folder, yet the message is the
        // same and names only the permitted file.
        EXPECT_EQ(page.error("load", {{"path", other}}),
                  "the settings store serves only " + folder.file("settings.json"));
        // Unlike load, get_store doesn't fail for a path it doesn't serve: it answers null.
        EXPECT_EQ(page.call("get_store", {{"path", other}}), Json());
    }

    page.call("set", {{"rid", first}, {"key", "theme"}, {"value", "dark"}});
    // The answer to get is a pair of value and found. The value set through the first id is read
    // through the second, which shows that both reach the same copy.
    EXPECT_EQ(page.call("get", {{"rid", again}, {"key", "theme"}}), Json::array({"dark", true}));
    // The second member tells a missing key, [null, false], from a stored value.
    EXPECT_EQ(page.call("get", {{"rid", first}, {"key", "customSizes"}}), Json::array({nullptr, false}));
    // Setting changes memory only.
    EXPECT_FALSE(std::filesystem::exists(folder.file("settings.json")));
    EXPECT_EQ(read_text(folder.file("other.json")), "{\"theme\": \"secret\"}");
}

TEST(SettingsStore, KeepsOnlyThePageSettingsWithTheirKindOfValue) {
    TempFolder folder;
    StorePage page(folder.file("settings.json"));
    const Json rid = page.call("load", {{"path", folder.file("settings.json")}});
    const std::string sizes = "a list of at most 256 whole numbers from 0 to 4294967295";
    // One row for each attempted set. The rows run in order against one store, so a later value
    // for a key replaces an earlier one.
    struct Case {
        const char* key;
        Json value;
        std::string error;  // empty: kept
    };
    // Ten wraps around an empty list give eleven levels of nesting. It serves as a value of the
    // wrong kind both on its own and inside a size list.
    Json deep = Json::array();
    for (int i = 0; i < 10; ++i) deep = Json::array({deep});
    // Limits are tried from both sides: 256 sizes are kept and 257 refused, quality takes 1 and
    // 100 but not 0 or 101, and 4294967296 is one above the largest size. A fraction such as 1.5
    // or 250.5 is refused, not rounded. An options record may be empty or hold some of its
    // members, but one unknown member, such as level in pngOpts, refuses the whole record.
    const Case cases[] = {
        {"autoConvert", false, ""},
        {"autoOpenFolder", true, ""},
        {"theme", "any text at all", ""},
        {"selectedSizes", {800, 1920}, ""},
        {"customSizes", Json::array(), ""},
        {"customSizes", Json(std::vector<int>(256, 7)), ""},
        {"nothing", nullptr, "the settings store keeps no setting nothing"},
        {"autoConvert", "yes", "the setting autoConvert needs true or false"},
        {"theme", deep, "the setting theme needs a string"},
        {"selectedSizes", 800, "the setting selectedSizes needs " + sizes},
        {"selectedSizes", {800, 1.5}, "the setting selectedSizes needs " + sizes},
        {"customSizes", {-1}, "the setting customSizes needs " + sizes},
        {"customSizes", {4294967296}, "the setting customSizes needs " + sizes},
        {"customSizes", Json(std::vector<int>(257, 7)), "the setting customSizes needs " + sizes},
        {"customSizes", Json::array({deep}), "the setting customSizes needs " + sizes},
        {"formatOnly", true, ""},
        {"keepMetadata", "strip_gps", ""},
        {"quality", 1, ""},
        {"quality", 100, ""},
        {"targetKb", 0, ""},
        {"jpegOpts", {{"progressive", false}, {"chroma_subsampling", "4:4:4"}}, ""},
        {"pngOpts", {{"compression", 9}}, ""},
        {"avifOpts", Json::object(), ""},
        {"jxlOpts", {{"effort", 9}, {"lossless", true}, {"recompress_jpeg", false}}, ""},
        {"outputDir", "/home/me/out", ""},
        {"includeSubfolders", true, ""},
        {"nameTemplate", "{name}_{width}", ""},
        {"ifExists", "number", ""},
        {"keepDates", true, ""},
        {"outputDir", Json(), "the setting outputDir needs a string"},
        {"keepDates", "yes", "the setting keepDates needs true or false"},
        {"keepMetadata", false, "the setting keepMetadata needs a string"},
        {"quality", 0, "the setting quality needs a whole number from 1 to 100"},
        {"quality", 101, "the setting quality needs a whole number from 1 to 100"},
        {"targetKb", 250.5, "the setting targetKb needs a whole number from 0 to 4294967295"},
        {"jpegOpts",
         {{"progressive", "yes"}},
         "the setting jpegOpts needs an object of at most progressive (true or false), chroma_subsampling (a string)"},
        {"pngOpts",
         {{"compression", 6}, {"level", 6}},
         "the setting pngOpts needs an object of at most compression (a whole number from 0 to 9)"},
        {"webpOpts", Json::array({true}), "the setting webpOpts needs an object of at most lossless (true or false)"},
        {"avifOpts",
         {{"speed", 0}},
         "the setting avifOpts needs an object of at most speed (a whole number from 1 to 10)"},
        {"jxlOpts",
         {{"effort", 10}},
         "the setting jxlOpts needs an object of at most effort (a whole number from 1 to 9), lossless (true or "
         "false), recompress_jpeg (true or false)"},
    };
    for (const Case& c : cases) {
        const Json args = {{"rid", rid}, {"key", c.key}, {"value", c.value}};
        if (c.error.empty()) {
            page.call("set", args);
            // Read back at once, before a later row for the same key replaces the value:
            // customSizes is kept first as an empty list, then as 256 sevens.
            EXPECT_EQ(page.call("get", {{"rid", rid}, {"key", c.key}}), Json::array({c.value, true})) << c.key;
        } else {
            // The whole message is compared, so the wording that tells the page which kind of
            // value is needed is part of what must stay the same.
            EXPECT_EQ(page.error("set", args), c.error) << c.value.dump();
        }
    }
    // Keys come back sorted and once each, however often they were set. A refused set leaves
    // nothing behind: webpOpts has only a refused row and is missing here, while quality keeps its
    // place although 0 and 101 were refused after 100.
    EXPECT_EQ(page.call("keys", {{"rid", rid}}),
              Json::array({"autoConvert", "autoOpenFolder", "avifOpts", "customSizes", "formatOnly", "ifExists",
                           "includeSubfolders", "jpegOpts", "jxlOpts", "keepDates", "keepMetadata", "nameTemplate",
                           "outputDir", "pngOpts", "quality", "selectedSizes", "targetKb", "theme"}));
}

TEST(SettingsStore, SaveWritesTheWholeCopyIndentedByTwoSpaces) {
    TempFolder folder;
    const std::string path = folder.file("settings.json");
    StorePage page(path);
    // There is no file yet; load still succeeds and gives an empty copy.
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

    StorePage page(path);
    const Json rid = page.call("load", {{"path", path}});
    // Shows that the old file really was loaded, so the save below replaces known content.
    EXPECT_EQ(page.call("get", {{"rid", rid}, {"key", "theme"}}), Json::array({"light", true}));
    page.call("set", {{"rid", rid}, {"key", "theme"}, {"value", "dark"}});
    page.call("save", {{"rid", rid}});

    // The link still names the old file's data, which a write in place would have changed.
    EXPECT_EQ(read_text(folder.file("old-link")), "{\"theme\": \"light\"}");
    EXPECT_EQ(Json::parse(read_text(path)), Json({{"theme", "dark"}}));
    std::vector<std::string> names;
    // A directory is listed in no fixed order, hence the sort before comparing. The exact list
    // also shows that the save leaves no temporary file behind and that a good file gets no .bad
    // copy.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"old-link", "settings.json"}));
}

// A file that holds anything the store does not keep gives the settings in it that are right;
// the file itself is kept aside, never lost and never read again.
TEST(SettingsStore, DamagedOrHostileFileIsKeptAsideAndItsRightSettingsUsed) {
    // For example, nested(3) is "[[[]]]". At depths such as 100,000, a reader that called itself
    // once for each level could run out of stack.
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // In the damaged rows that use it, this follows the bad part, so it is found only if reading
    // skips the damage and goes on. The too-large row puts it first, to show that its place
    // doesn't help there.
    const std::string right = R"("autoOpenFolder": false, "customSizes": [1500])";
    const Json kept = {{"autoOpenFolder", false}, {"customSizes", {1500}}};
    // One damaged file: kept is what the copy must hold after loading, and also what the next save
    // must write, apart from the theme set in between.
    struct Case {
        const char* what;
        std::string content;
        Json kept;
    };
    // Two outcomes are told apart. Text that is not one complete JSON object gives no settings, so
    // even the finished theme in the cut-short row is dropped. A complete object loses just its
    // bad members. The size limit lies between the last two rows: a file with a filler of
    // 1,000,000 characters is still read, one with 1,048,576 is not.
    const Case cases[] = {
        {"cut short", "{\"theme\": \"dark\",", Json::object()},
        {"a list", "[1, 2]", Json::object()},
        {"a string", "\"text\"", Json::object()},
        {"not UTF-8", "\xff\xfe{}", Json::object()},
        {"empty", "", Json::object()},
        {"nested without end in a kept setting", "{\"theme\": " + nested(100'000) + ", " + right + "}", kept},
        {"nested inside a size list", "{\"selectedSizes\": [800, " + nested(30'000) + "], " + right + "}", kept},
        {"nested inside an options record", "{\"jpegOpts\": {\"progressive\": " + nested(30'000) + "}, " + right + "}",
         kept},
        {"nested inside a box list", "{\"customBoxes\": [[1080, " + nested(30'000) + "]], " + right + "}", kept},
        {"a box list of three edges", "{\"selectedBoxes\": [[1080, 1080, 1]], " + right + "}", kept},
        {"an options record with a stray member", "{\"pngOpts\": {\"compression\": 6, \"x\": 1}, " + right + "}", kept},
        {"nested without end under another key", "{\"other\": " + nested(100'000) + ", " + right + "}", kept},
        {"values of the wrong kind",
         "{\"autoConvert\": \"yes\", \"theme\": 3, \"selectedSizes\": \"800\", " + right + "}", kept},
        {"huge under another key", "{\"other\": \"" + std::string(1'000'000, 'x') + "\", " + right + "}", kept},
        // Larger than any settings file can be: nothing in it is read.
        {"too large to be settings", "{" + right + ", \"other\": \"" + std::string(1 << 20, 'x') + "\"}",
         Json::object()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder for each row, so that no .bad file from an earlier row can satisfy the
        // checks.
        TempFolder folder;
        const std::string path = folder.file("settings.json");
        write_text(path, c.content);
        StorePage page(path);
        // Damage is not an error for the page: call would record a failure if load were refused.
        const Json rid = page.call("load", {{"path", path}});
        Json entries = Json::object();
        // The [key, value] pairs are gathered into an object so that they compare directly with
        // the expected settings.
        for (const Json& entry : page.call("entries", {{"rid", rid}})) entries[entry[0].get<std::string>()] = entry[1];
        EXPECT_EQ(entries, c.kept);
        // Loading alone moves the file away, before any save, and the copy beside it has the same
        // bytes, even for content that is not UTF-8 or is too large to be read.
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_EQ(read_text(path + ".bad"), c.content);

        // Saving after such a load must write a new settings file from the kept settings and leave
        // the .bad file alone. In the row with wrong kinds, the number 3 found as theme was
        // dropped, so "light" is set here as if no theme had been there.
        page.call("set", {{"rid", rid}, {"key", "theme"}, {"value", "light"}});
        page.call("save", {{"rid", rid}});
        Json saved = c.kept;
        saved["theme"] = "light";
        EXPECT_EQ(Json::parse(read_text(path)), saved);
        EXPECT_EQ(read_text(path + ".bad"), c.content);
    }
}

TEST(SettingsStore, FileOfTheKeptSettingsStaysWhereItIs) {
    TempFolder folder;
    const std::string path = folder.file("settings.json");
    // A single member that the store doesn't keep would send the file to .bad, so each key and
    // value here has to be acceptable. When a setting's rule changes, this text has to follow.
    const std::string content =
        R"({"autoConvert": true, "autoOpenFolder": false, "theme": "dark", "selectedSizes": [800], "customSizes": [],)"
        R"( "formatOnly": false, "outputFormat": "webp", "qualityMode": "filesize", "quality": 70, "targetKb": 300,)"
        R"( "resample": "bilinear", "keepMetadata": "strip_gps",)"
        R"( "jpegOpts": {"progressive": false, "chroma_subsampling": "4:2:0"}, "pngOpts": {"compression": 9},)"
        R"( "webpOpts": {"lossless": true}, "avifOpts": {"speed": 4}, "outputDir": "/home/me/out",)"
        R"( "includeSubfolders": true, "nameTemplate": "{name}_{size}", "ifExists": "skip", "keepDates": true,)"
        R"( "resizeMode": "fill", "selectedBoxes": [[1080, 1080]], "customBoxes": [[640, 480], [1080, 1080]],)"
        R"( "selectedPercents": [50], "customPercents": [33]})";
    write_text(path, content);
    StorePage page(path);
    const Json rid = page.call("load", {{"path", path}});
    // The number of members in the text above; a setting dropped in silence would lower it.
    EXPECT_EQ(page.call("length", {{"rid", rid}}), 26);
    // The outer list is the [value, found] pair around the list of boxes, each of them a list of
    // two edges.
    EXPECT_EQ(page.call("get", {{"rid", rid}, {"key", "customBoxes"}}),
              Json::parse(R"([[[640, 480], [1080, 1080]], true])"));
    EXPECT_EQ(page.call("get", {{"rid", rid}, {"key", "jpegOpts"}}),
              Json::array({Json{{"progressive", false}, {"chroma_subsampling", "4:2:0"}}, true}));
    // Loading a good file doesn't rewrite it: its own spacing and key order, which differ from
    // what save would write, are still there.
    EXPECT_EQ(read_text(path), content);
    EXPECT_FALSE(std::filesystem::exists(path + ".bad"));
}

TEST(SettingsStore, SaveCreatesMissingFolders) {
    TempFolder folder;
    // Neither config nor config/pixmoor exists, so save has two levels to create; load before it
    // must accept that the whole path is missing.
    const std::string path = folder.file("config/pixmoor/settings.json");
    StorePage page(path);
    const Json rid = page.call("load", {{"path", path}});
    page.call("set", {{"rid", rid}, {"key", "autoOpenFolder"}, {"value", false}});
    page.call("save", {{"rid", rid}});
    EXPECT_EQ(read_text(path), "{\n  \"autoOpenFolder\": false\n}");
}

TEST(SettingsStore, SaveFailureIsReportedAndTheCopyKept) {
    TempFolder folder;
    // The folder the file should go in is a file.
    write_text(folder.file("blocked"), "");
    StorePage page(folder.file("blocked/settings.json"));
    // The path cannot exist, yet load treats it like a missing file and gives an empty copy. The
    // trouble first shows when save needs the folder.
    const Json rid = page.call("load", {{"path", folder.file("blocked/settings.json")}});
    page.call("set", {{"rid", rid}, {"key", "theme"}, {"value", "dark"}});
    // Only this part of the message is compared, so the rest of it may vary.
    EXPECT_NE(page.error("save", {{"rid", rid}}).find("cannot create the folder"), std::string::npos);
    // The failed save leaves the setting in memory, so the page can go on using it and try again.
    EXPECT_EQ(page.call("get", {{"rid", rid}, {"key", "theme"}}), Json::array({"dark", true}));
    EXPECT_EQ(read_text(folder.file("blocked")), "");
}

TEST(SettingsStore, TheOtherOperations) {
    TempFolder folder;
    const std::string path = folder.file("settings.json");
    // The keys are written here out of order, so the sorted answers below can't simply repeat the
    // file's order.
    write_text(path, "{\"theme\": \"dark\", \"customSizes\": [1]}");
    StorePage page(path);
    const Json rid = page.call("load", {{"path", path}});
    EXPECT_EQ(page.call("keys", {{"rid", rid}}), Json({"customSizes", "theme"}));
    // Values follow the order of the keys: customSizes first, then theme.
    EXPECT_EQ(page.call("values", {{"rid", rid}}), Json({Json::array({1}), "dark"}));
    EXPECT_EQ(page.call("entries", {{"rid", rid}}),
              Json::array({Json::array({"customSizes", Json::array({1})}), Json::array({"theme", "dark"})}));
    EXPECT_EQ(page.call("length", {{"rid", rid}}), 2);
    EXPECT_EQ(page.call("has", {{"rid", rid}, {"key", "customSizes"}}), true);
    // The answer tells whether the key was there, so deleting it again gives false and is no
    // error.
    EXPECT_EQ(page.call("delete", {{"rid", rid}, {"key", "customSizes"}}), true);
    EXPECT_EQ(page.call("delete", {{"rid", rid}, {"key", "customSizes"}}), false);
    EXPECT_EQ(page.call("has", {{"rid", rid}, {"key", "customSizes"}}), false);
    // The delete was never saved, so the file still holds both settings and reload brings
    // customSizes back.
    page.call("reload", {{"rid", rid}});
    EXPECT_EQ(page.call("length", {{"rid", rid}}), 2);
    // Empties the copy in memory; the file stays as it is, since nothing is saved.
    page.call("clear", {{"rid", rid}});
    EXPECT_EQ(page.call("length", {{"rid", rid}}), 0);
    page.call("set", {{"rid", rid}, {"key", "theme"}, {"value", "light"}});
    // Reset drops the theme just set and doesn't fall back to the file, which still holds two
    // settings: the copy ends up empty.
    page.call("reset", {{"rid", rid}});
    EXPECT_EQ(page.call("keys", {{"rid", rid}}), Json::array());
    // A file that has gone away reloads as empty.
    std::filesystem::remove(path);
    // Puts one setting in memory first, so that the count of 0 shows reload discarding it and not
    // a copy that was empty before.
    page.call("set", {{"rid", rid}, {"key", "theme"}, {"value", "light"}});
    page.call("reload", {{"rid", rid}});
    EXPECT_EQ(page.call("length", {{"rid", rid}}), 0);
}

TEST(SettingsStore, BadCallsAreRefusedWithTheirReason) {
    TempFolder folder;
    StorePage page(folder.file("settings.json"));
    // Nothing has been loaded yet, so no id is valid.
    EXPECT_EQ(page.error("get", {{"rid", 7}, {"key", "theme"}}), "no settings store with id 7");
    EXPECT_EQ(
        page.error("load", Json::object()),
        "invalid args `path` for command `plugin:store|load`: command plugin:store|load missing required key path");
    // The next two calls need a valid id, so that what they report is the missing value or the
    // wrong kind of key and not an unknown store.
    const Json rid = page.call("load", {{"path", folder.file("settings.json")}});
    EXPECT_EQ(
        page.error("set", {{"rid", rid}, {"key", "theme"}}),
        "invalid args `value` for command `plugin:store|set`: command plugin:store|set missing required key value");
    // A key of the wrong kind is refused by its type, not turned into the text "3".
    EXPECT_EQ(page.error("get", {{"rid", rid}, {"key", 3}}),
              "invalid args `key` for command `plugin:store|get`: invalid type: integer `3`, expected a string");
}

}  // namespace
}  // namespace pixmoor::shell
