// The access list and the routing of the page's calls, without a window.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "fake_window.hpp"
#include "shell/access_list.hpp"
#include "shell/shell_commands.hpp"
#include "support/recording_sink.hpp"

namespace pixmoor::shell {
namespace {

// Answers every call of the test at once; remembers the program commands that ran.
struct Fixture {
    // Stub handlers take the place of the real commands. They capture this to record their names,
    // so the fixture must stay where it was built and not be copied or moved.
    Fixture() {
        for (const char* name : {"open_folder", "expand_paths", "resize_images", "cancel_resize", "get_system_info",
                                 "get_settings_path"}) {
            program.add(name, [this, name](const Json&, Reply reply) {
                ran.push_back(name);
                reply(std::string("\"ran\""));
            });
        }
    }

    // For commands that answer before call returns. The reply captures a local by reference, so a
    // later one would write to a variable that is gone; a missing answer fails the test and comes
    // back as the error "no answer".
    Result<std::string> call(const std::string& command, const Json& args = Json::object()) {
        std::optional<Result<std::string>> answer;
        commands.call(command, args, [&](Result<std::string> result) { answer.emplace(std::move(result)); });
        EXPECT_TRUE(answer.has_value()) << command << " was not answered at once";
        return answer.value_or(fail("no answer"));
    }

    // The order matters: commands is built from references to the four members above it, so they
    // must be constructed before it and destroyed after it.
    CommandTable program;
    SettingsStores stores{"settings.json"};
    PageChannel channel;
    FakeWindow window;
    ShellCommands commands{program, stores, channel, window};
    std::vector<std::string> ran;
};

TEST(AccessList, GrantsExactlyTheListedNames) {
    struct Case {
        const char* command;
        bool granted;
    };
    // The refused rows include near misses of granted names: another letter case, a trailing
    // space, an empty operation, a second bar and the bare prefix. Each would pass if names were
    // trimmed, case-folded or matched by their beginning.
    const Case cases[] = {
        {"resize_images", true},
        {"cancel_resize", true},
        {"get_settings_path", true},
        {"make_thumbnails", true},
        {"plugin:store|load", true},
        {"plugin:store|reload", true},
        {"plugin:store|get_store", true},
        {"plugin:window|set_size", true},
        {"plugin:window|toggle_maximize", true},
        {"plugin:window|inner_size", true},
        {"plugin:event|emit_to", true},
        {"plugin:window|close", false},
        {"plugin:window|set_position", false},
        {"plugin:window|set_fullscreen", false},
        {"plugin:shell|open", false},
        {"plugin:dialog|open", true},
        {"plugin:dialog|save", false},
        {"plugin:dialog|message", false},
        {"plugin:fs|read_file", false},
        {"plugin:store|", false},
        {"plugin:store|Load", false},
        {"plugin:store|load ", false},
        {"plugin:event|listen|x", false},
        {"plugin:", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_granted(c.command), c.granted) << c.command;
        // The two functions must agree on these rows. They need not agree on a name without the
        // plugin prefix, which check_access lets through even when it is not listed.
        const Result<void> checked = check_access(c.command);
        EXPECT_EQ(checked.ok(), c.granted) << c.command;
        if (!checked.ok()) {
            EXPECT_EQ(checked.error(), fmt::format("Command {} not allowed by ACL", c.command));
        }
    }
}

// The page may call every native command and the list grants no name the table lacks, so a
// command added to one is not forgotten in the other.
TEST(AccessList, ProgramGroupNamesExactlyTheNativeCommands) {
    WorkerPool pool(2);
    RecordingSink sink;
    const CommandTable native = make_native_commands(pool, sink);
    std::vector<std::string> granted;
    for (const AccessGroup& group : access_list()) {
        // The group with an empty prefix holds the program's own commands; the others belong to
        // the shell's facilities.
        if (!group.prefix.empty()) continue;
        for (std::string_view name : group.operations) granted.emplace_back(name);
    }
    // The comparison is element by element, so the granted names are put in the sorted order that
    // names() is expected to give. A name listed twice in the group would fail it too.
    std::sort(granted.begin(), granted.end());
    EXPECT_EQ(granted, native.names());
}

// A name with no plugin prefix passes the check whether or not it exists, the empty name included.
// The command table then reports an unknown one as not found, which is a different error from a
// refusal.
TEST(AccessList, LeavesOtherNamesToTheCommandTable) {
    for (const char* command : {"resize_images", "Resize_Images", "delete_everything", ""}) {
        EXPECT_TRUE(check_access(command).ok()) << command;
    }
}

TEST(ShellCommands, RefusesBeforeAnyHandlerRuns) {
    Fixture f;
    // Names that would reach a handler if the check came second: a window change and a
    // program-command name behind a facility prefix.
    for (const char* command :
         {"plugin:window|set_size_constraints", "plugin:window|close", "plugin:app|resize_images"}) {
        const auto answer = f.call(command, {{"width", 1}, {"height", 1}});
        ASSERT_FALSE(answer.ok()) << command;
        EXPECT_EQ(answer.error(), fmt::format("Command {} not allowed by ACL", command));
    }
    // The error text alone would not prove that nothing happened; the empty lists show that
    // neither the window nor a stub was touched.
    EXPECT_TRUE(f.window.changes.empty());
    EXPECT_TRUE(f.ran.empty());
}

TEST(ShellCommands, UnknownProgramCommandIsNotFound) {
    Fixture f;
    for (const char* command : {"Get_System_Info", "delete_everything"}) {
        // Command names are case-sensitive, so the capitalised form of a registered command is as
        // unknown as an invented one.
        const auto answer = f.call(command);
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error(), fmt::format("Command {} not found", command));
    }
    EXPECT_EQ(f.call("get_system_info").value(), "\"ran\"");
    // The two failed calls must have left no trace, so only the last call is on record.
    EXPECT_EQ(f.ran, std::vector<std::string>{"get_system_info"});
}

TEST(ShellCommands, ThePagesCancelReachesTheProgramCommand) {
    Fixture f;
    EXPECT_EQ(f.call("cancel_resize").value(), "\"ran\"");
    EXPECT_EQ(f.ran, std::vector<std::string>{"cancel_resize"});
}

TEST(ShellCommands, WindowSizeIsLogicalAndRounded) {
    Fixture f;
    // 800.4 becomes 800 and 699.6 becomes 700; cutting off the fraction would give 699. A command
    // with nothing to return answers the JSON text null.
    ASSERT_EQ(f.call("plugin:window|set_size", {{"width", 800.4}, {"height", 699.6}}).value(), "null");
    EXPECT_EQ(f.window.width, 800);
    EXPECT_EQ(f.window.height, 700);
    // Queries answer in physical pixels: the fake's scale factor is 2.
    EXPECT_EQ(Json::parse(f.call("plugin:window|inner_size").value()), Json({{"width", 1600}, {"height", 1400}}));
    // Answers are JSON text, so the scale keeps its decimal point and the title its quotes. The
    // size above is parsed first, so that key order and spacing do not matter.
    EXPECT_EQ(f.call("plugin:window|scale_factor").value(), "2.0");
    EXPECT_EQ(f.call("plugin:window|title").value(), "\"Pixmoor - 画像リサイズ\"");
    EXPECT_EQ(f.call("plugin:window|is_maximized").value(), "false");
    ASSERT_TRUE(f.call("plugin:window|toggle_maximize").ok());
    EXPECT_EQ(f.call("plugin:window|is_maximized").value(), "true");
}

TEST(ShellCommands, BadWindowSizesAreRefusedWithTheArgumentText) {
    Fixture f;
    struct Case {
        Json args;
        const char* error;
    };
    // A numeric string is not converted, and null is not treated as missing: each has its own
    // message. In the last row the width is valid, so together with the empty change list below it
    // shows that both values are read before the window is resized.
    const Case cases[] = {
        {{{"height", 700}},
         "invalid args `width` for command `plugin:window|set_size`: command plugin:window|set_size missing required "
         "key width"},
        {{{"width", "800"}, {"height", 700}},
         "invalid args `width` for command `plugin:window|set_size`: invalid type: string \"800\", expected f64"},
        {{{"width", 800}, {"height", nullptr}},
         "invalid args `height` for command `plugin:window|set_size`: invalid type: null, expected f64"},
    };
    for (const Case& c : cases) {
        const auto answer = f.call("plugin:window|set_size", c.args);
        ASSERT_FALSE(answer.ok()) << c.args.dump();
        EXPECT_EQ(answer.error(), c.error);
    }
    EXPECT_TRUE(f.window.changes.empty());
}

TEST(ShellCommands, EventsReachThePageOnlyWhileListenedTo) {
    Fixture f;
    std::vector<std::string> delivered;
    // Events wait in the channel until it is drained, so nothing reaches the list before this
    // runs. Answers are ignored, since this test looks at events alone.
    auto drain = [&] {
        f.channel.drain(
            [&](std::span<const PageEvent> events) {
                for (const auto& event : events) delivered.push_back(event.name + " " + event.payload_json);
            },
            [](PageAnswer&) {});
    };
    // Nobody listens yet, so this event is dropped and not kept for a later listener.
    ASSERT_TRUE(f.call("plugin:event|emit", {{"event", "ping"}, {"payload", {{"n", 1}}}}).ok());
    const auto id = f.call("plugin:event|listen", {{"event", "ping"}});
    ASSERT_TRUE(id.ok());
    ASSERT_TRUE(f.call("plugin:event|emit", {{"event", "ping"}, {"payload", {{"n", 2}}}}).ok());
    ASSERT_TRUE(f.call("plugin:event|emit_to", {{"target", "main"}, {"event", "ping"}, {"payload", 3}}).ok());
    // The target may be a plain label or an object holding one. With no payload given, the page
    // receives null.
    ASSERT_TRUE(f.call("plugin:event|emit_to", {{"target", {{"label", "main"}}}, {"event", "ping"}}).ok());
    ASSERT_TRUE(f.call("plugin:event|emit_to", {{"target", "other"}, {"event", "ping"}, {"payload", 4}}).ok());
    // The id comes back as JSON text and is parsed so that it is passed on as the value the shell
    // handed out.
    ASSERT_TRUE(f.call("plugin:event|unlisten", {{"event", "ping"}, {"id", Json::parse(id.value())}}).ok());
    ASSERT_TRUE(f.call("plugin:event|emit", {{"event", "ping"}, {"payload", 5}}).ok());
    drain();
    // Of six events sent, three arrive. Those sent before listening, after unlistening and to
    // another label are missing, while those queued before the unlisten are still delivered
    // although the drain comes after it.
    EXPECT_EQ(delivered, (std::vector<std::string>{"ping {\"n\":2}", "ping 3", "ping null"}));
}

// Remembers what the page asked the dialog for and answers when the test says so.
struct FakeDialogs : FileDialogs {
    void open(const FileDialogRequest& request, FileDialogAnswer answer) override {
        asked.push_back(request);
        // Keeps the answer without calling it, as a dialog does while it is open; the test closes
        // the dialog by calling pending.
        pending = std::move(answer);
    }
    std::vector<FileDialogRequest> asked;
    FileDialogAnswer pending;
};

TEST(ShellCommands, FileDialogAnswersWithTheChosenPathsWhenItCloses) {
    Fixture f;
    FakeDialogs dialogs;
    // The fixture's own shell has no dialogs, so the test builds a second one over the same parts.
    // The null argument is the absent drop injector.
    ShellCommands commands{f.program, f.stores, f.channel, f.window, nullptr, &dialogs};
    std::optional<Result<std::string>> answer;
    commands.call("plugin:dialog|open", {{"multiple", true}},
                  [&](Result<std::string> result) { answer.emplace(std::move(result)); });
    // Must hold before the first request is read below. Keys the page leaves out count as false,
    // so directory is false here.
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_FALSE(dialogs.asked[0].directory);
    EXPECT_TRUE(dialogs.asked[0].multiple);
    EXPECT_FALSE(answer.has_value()) << "answered before the dialog closed";
    dialogs.pending(std::vector<std::string>{"/photos/a.jpg", "/photos/b c.png"});
    ASSERT_TRUE(answer.has_value() && answer->ok());
    EXPECT_EQ(Json::parse(answer->value()), Json::array({"/photos/a.jpg", "/photos/b c.png"}));

    // A folder, for a destination among others; cancelled, it answers an empty list.
    answer.reset();
    commands.call("plugin:dialog|open", {{"directory", true}, {"title", "出力先を選択"}},
                  [&](Result<std::string> result) { answer.emplace(std::move(result)); });
    EXPECT_TRUE(dialogs.asked[1].directory);
    EXPECT_FALSE(dialogs.asked[1].multiple);
    EXPECT_EQ(dialogs.asked[1].title, "出力先を選択");
    // Cancelling is a success with no paths, not an error.
    dialogs.pending(std::vector<std::string>{});
    ASSERT_TRUE(answer.has_value() && answer->ok());
    EXPECT_EQ(answer->value(), "[]");
}

TEST(ShellCommands, FileDialogRefusesBadArgumentsAndAWindowWithoutDialogs) {
    Fixture f;
    FakeDialogs dialogs;
    ShellCommands commands{f.program, f.stores, f.channel, f.window, nullptr, &dialogs};
    std::optional<Result<std::string>> answer;
    commands.call("plugin:dialog|open", {{"directory", "yes"}},
                  [&](Result<std::string> result) { answer.emplace(std::move(result)); });
    // Bad arguments are answered at once, and the empty request list below shows that no dialog
    // was opened for them.
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(
        answer->error(),
        "invalid args `directory` for command `plugin:dialog|open`: invalid type: string \"yes\", expected a boolean");
    EXPECT_TRUE(dialogs.asked.empty());

    // Goes through the fixture's shell, which was given no dialogs. The access list grants the
    // command, so the error comes from the missing dialog and not from a refusal.
    const auto without = f.call("plugin:dialog|open");
    ASSERT_FALSE(without.ok());
    EXPECT_EQ(without.error(), "the window has no file dialog");
}

TEST(FileDialog, OffersTheTypesPathExpansionTakes) {
    // Extensions match in either letter case.
    for (const char* name : {"a.jpg", "B.JPEG", "c.png", "d.tif", "e.tiff", "f.webp", "g.avif", "h.heic", "i.HEIF"}) {
        EXPECT_TRUE(dialog_offers_file(name)) << name;
    }
    // Only the last extension counts, so a.jpg.part is left out, and so are a bare jpg and .jpg,
    // where no name stands before the extension.
    for (const char* name : {"notes.txt", "a.jpg.part", "jpg", ".jpg", "archive.zip"}) {
        EXPECT_FALSE(dialog_offers_file(name)) << name;
    }
}

}  // namespace
}  // namespace pixmoor::shell
