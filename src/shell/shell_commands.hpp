#pragma once
// Every call the page makes, in one place: checked against the access list first, then
// answered by the shell's own facilities (settings store, window, events) or by the program's
// command table.

#include <functional>
#include <string_view>

#include "commands/command_table.hpp"
#include "shell/automation_drop.hpp"
#include "shell/file_dialog.hpp"
#include "shell/page_channel.hpp"
#include "shell/settings_store.hpp"
#include "shell/window_control.hpp"

namespace pixmoor::shell {

class ShellCommands {
public:
    // Reports an injected drop as the window reports a real one.
    using DropInjector = std::function<Result<void>(const InjectedDrop&)>;

    // With a drop injector (the program runs with --automation) the injected drop is taken
    // before the access list is asked; without one it is refused like anything not granted.
    // Without file dialogs (a shell with no window system) "plugin:dialog|open" fails.
    ShellCommands(const CommandTable& program_commands, SettingsStores& stores, PageChannel& channel,
                  WindowControl& window, DropInjector inject_drop = nullptr, FileDialogs* dialogs = nullptr);

    // Answers exactly once through reply, at once for the shell's facilities; program commands
    // answer where their table says. Call on the window's thread.
    void call(std::string_view command, const Json& args, Reply reply);

private:
    Result<std::string> call_store(std::string_view command, std::string_view operation, const Json& args);
    Result<std::string> call_window(std::string_view command, std::string_view operation, const Json& args);
    Result<std::string> call_event(std::string_view command, std::string_view operation, const Json& args);
    Result<std::string> call_injected_drop(const Json& args);
    void call_dialog(std::string_view command, std::string_view operation, const Json& args, Reply reply);

    const CommandTable& program_commands_;
    SettingsStores& stores_;
    PageChannel& channel_;
    WindowControl& window_;
    DropInjector inject_drop_;
    FileDialogs* dialogs_;
};

}  // namespace pixmoor::shell
