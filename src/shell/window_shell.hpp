#pragma once
// The window program's one entry into the platform: open the window with the built-in page,
// carry the page's calls and the native events, report file drops, and run until the window
// is closed. Everything it needs from the program comes in here, so app/ and all below it
// work without a window, and another platform replaces only the implementation.

#include <string>
#include <vector>

#include "base/result.hpp"
#include "commands/command_table.hpp"
#include "shell/page_channel.hpp"
#include "shell/settings_store.hpp"

namespace pixmoor::shell {

struct ShellOptions {
    // Lets a WebDriver session drive the window; off for users.
    bool automation = false;
    // Absolute paths the program was started with ("Open With"): the page gets them as one drop.
    std::vector<std::string> opened_paths;
};

// Returns when the window has been closed and every call still running has answered. Closing
// the window, or SIGINT or SIGTERM, first cancels the running batches; a second close request
// ends the process at once, without returning, since the calls still running use what the
// caller would destroy. Fails when the window cannot be made.
Result<void> run_window_shell(const CommandTable& program_commands, SettingsStores& stores, PageChannel& channel,
                              const ShellOptions& options);

}  // namespace pixmoor::shell
