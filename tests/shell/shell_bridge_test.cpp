// The bridge's message shapes and the page built into the program.

#include <gtest/gtest.h>

#include "shell/bridge_script.hpp"
#include "shell/drop_events.hpp"
#include "shell/page_files.hpp"

namespace pixmoor::shell {
namespace {

TEST(BridgeCall, ReadsNameAndArguments) {
    auto call = parse_bridge_call(R"({"cmd":"expand_paths","args":{"paths":["/tmp/写真 1.jpg"]}})");
    ASSERT_TRUE(call.ok());
    EXPECT_EQ(call->command, "expand_paths");
    EXPECT_EQ(call->args, Json({{"paths", {"/tmp/写真 1.jpg"}}}));
    // Absent and null arguments both become an empty object, so a handler can look up keys without
    // first checking what it was given.
    for (const char* without_args : {R"({"cmd":"get_system_info"})", R"({"cmd":"get_system_info","args":null})"}) {
        auto bare = parse_bridge_call(without_args);
        ASSERT_TRUE(bare.ok()) << without_args;
        EXPECT_EQ(bare->args, Json::object());
    }
}

TEST(BridgeCall, RefusesWhatIsNotACall) {
    // The messages cover empty text, valid JSON that is not an object, an object without a name, a
    // name that is not a string, and JSON cut off in the middle.
    for (const char* message :
         {"", "null", "[]", "\"get_system_info\"", R"({"args":{}})", R"({"cmd":5})", "{\"cmd\":"}) {
        EXPECT_FALSE(parse_bridge_call(message).ok()) << message;
    }
}

TEST(BridgeCall, RefusesNestingDeeperThanAnyCommandTakes) {
    // Builds balanced empty arrays, so a depth of 2 gives [[]].
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    const auto emit = [&](std::size_t depth) {
        // The call object and its args take two of the levels.
        return parse_bridge_call(R"({"cmd":"plugin:event|emit","args":{"event":"x","payload":)" + nested(depth) + "}}");
    };
    // 30 arrays plus the two outer objects make exactly 32 levels, the most allowed; 31 arrays
    // make 33 and are refused. The very large depths must end in the same error.
    EXPECT_TRUE(emit(30).ok());
    for (const std::size_t depth : {31, 30'000, 100'000}) {
        EXPECT_EQ(emit(depth).error(), "a bridge call may nest at most 32 levels deep") << depth;
    }
    // Brackets inside a string are text, escaped quotes included.
    const std::string text = R"({"cmd":"x","args":{"s":"\")" + std::string(100, '[') + R"("}})";
    // The string value starts with an escaped quote followed by 100 opening brackets. A scan that
    // took that quote for the end of the string would count the brackets as levels and refuse the
    // call.
    EXPECT_TRUE(parse_bridge_call(text).ok());
}

TEST(EventDelivery, OneScriptForTheWholeBatchInOrder) {
    const std::vector<PageEvent> events = {
        {"resize://progress", R"({"done":1,"total":2,"current_file":"a\"b.jpg"})"},
        {"pixmoor://drag-drop", paths_payload({"/tmp/写真 1.jpg"}, {12, 34})},
        {"pixmoor://drag-leave", leave_payload()},
    };
    // The leading check makes the script do nothing in a page that has not defined the function.
    // Payloads are already JSON text and go in as they are, without a second round of quoting, and
    // the position 12, 34 is written as 12.0, 34.0.
    EXPECT_EQ(event_delivery_script(events),
              "window.__PIXMOOR_DELIVER__&&window.__PIXMOOR_DELIVER__(["
              R"(["resize://progress",{"done":1,"total":2,"current_file":"a\"b.jpg"}],)"
              R"(["pixmoor://drag-drop",{"paths":["/tmp/写真 1.jpg"],"position":{"x":12.0,"y":34.0}}],)"
              R"(["pixmoor://drag-leave",{}]]);)");
}

// Looks for fragments of the script's text without running it. The depth of 32 in the script has
// to stay equal to the limit parse_bridge_call reports, and the handler name equal to the
// constant.
TEST(BridgeScript, DefinesTheContractAndUsesTheRegisteredHandler) {
    const std::string_view script = bridge_script();
    for (const char* part :
         {"__PIXMOOR__", "__PIXMOOR_DELIVER__", "messageHandlers.pixmoor", "plugin:event|listen",
          "plugin:event|unlisten", "error instanceof Error ? error.message", "const deepest = 32;"}) {
        EXPECT_NE(script.find(part), std::string_view::npos) << part;
    }
    EXPECT_EQ(kMessageHandlerName, "pixmoor");
}

TEST(PageFiles, EveryFileDecompressesToItsSize) {
    ASSERT_FALSE(embedded_page_files().empty());
    for (const EmbeddedFile& file : embedded_page_files()) {
        auto text = decompress_page_file(file);
        ASSERT_TRUE(text.ok()) << file.name;
        EXPECT_EQ(text->size(), file.size) << file.name;
        // Compression can make a very small file slightly larger, hence the 16 bytes of leeway.
        EXPECT_LT(file.compressed_size, file.size + 16) << file.name;
    }
}

TEST(PageFiles, RequestPathsFindTheirFileAndType) {
    struct Case {
        const char* path;
        const char* name;
    };
    for (const Case& c : {Case{"/", "index.html"}, Case{"", "index.html"}, Case{"/index.html", "index.html"},
                          Case{"index.html", "index.html"}}) {
        const EmbeddedFile* file = find_page_file(c.path);
        // Stops the test here on null, because the next lines read through the pointer.
        ASSERT_NE(file, nullptr) << c.path;
        EXPECT_EQ(file->name, c.name);
        EXPECT_EQ(file->content_type, "text/html; charset=utf-8");
    }
    // Paths are matched as written: dot segments are not resolved, letter case counts and a
    // trailing slash is not dropped.
    for (const char* missing : {"/missing.js", "/../index.html", "/INDEX.HTML", "/index.html/"}) {
        EXPECT_EQ(find_page_file(missing), nullptr) << missing;
    }
    auto index = decompress_page_file(*find_page_file("/"));
    ASSERT_TRUE(index.ok());
    EXPECT_NE(index->find("<html"), std::string::npos);
    // Every script and style sheet the page names is built in, with its type.
    bool has_script = false, has_style = false;
    for (const EmbeddedFile& file : embedded_page_files()) {
        const std::string_view name = file.name;
        if (name.ends_with(".js")) {
            has_script = true;
            EXPECT_EQ(file.content_type, "text/javascript; charset=utf-8");
            EXPECT_NE(index->find(std::string(name)), std::string::npos) << name;
        }
        if (name.ends_with(".css")) {
            has_style = true;
            EXPECT_EQ(file.content_type, "text/css; charset=utf-8");
            EXPECT_NE(index->find(std::string(name)), std::string::npos) << name;
        }
    }
    // Without these two checks the loop would also pass if no script or style sheet had been built
    // in.
    EXPECT_TRUE(has_script);
    EXPECT_TRUE(has_style);
}

TEST(PageFiles, DamagedBytesAreReportedNotServed) {
    const EmbeddedFile& index = *find_page_file("/");
    // The entry only points at its bytes, so the test cuts a copy of them in half and aims a
    // copied entry at it. The vector has to outlive that entry's use.
    std::vector<std::uint8_t> bytes(index.compressed, index.compressed + index.compressed_size);
    bytes.resize(bytes.size() / 2);
    EmbeddedFile damaged = index;
    damaged.compressed = bytes.data();
    damaged.compressed_size = bytes.size();
    auto text = decompress_page_file(damaged);
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error(), "the built-in page file index.html is damaged");
}

}  // namespace
}  // namespace pixmoor::shell
