// pixmoor: the window program. Start-up order matters: the worker pool exists before anything
// that could start a batch, the commands before the window that calls them.

#include <cstdio>
#include <string>
#include <string_view>

#include "base/text.hpp"
#include "commands/command_table.hpp"
#include "commands/resize/worker_pool.hpp"
#include "commands/settings_path.hpp"
#include "platform/platform.hpp"
#include "shell/page_channel.hpp"
#include "shell/settings_store.hpp"
#include "shell/window_shell.hpp"

namespace {

constexpr const char* kUsage = "usage: pixmoor [--automation] [FILE|FOLDER]...\n";

}  // namespace

int main(int argc, char** argv) {
    using namespace pixmoor;

    shell::ShellOptions options;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (!options_ended && argument == "--automation") {
            options.automation = true;
        } else if (!options_ended && argument == "--") {
            options_ended = true;
        } else if (!options_ended && argument.starts_with("-") && argument != "-") {
            std::fputs(kUsage, stderr);
            return 2;
        } else {
            // Absolute, as a dropped path is; names that are not UTF-8 are marked where they
            // cannot be shown, as a drop does.
            options.opened_paths.push_back(utf8_lossy(platform::absolute_path(std::string(argument))));
        }
    }

    WorkerPool pool(worker_pool_size(platform::processor_count()));
    shell::PageChannel channel;
    const CommandTable program_commands = make_native_commands(pool, channel);
    shell::SettingsStores stores(settings_path());

    if (auto ran = shell::run_window_shell(program_commands, stores, channel, options); !ran) {
        std::fprintf(stderr, "running the window failed: %s\n", ran.error().c_str());
        return 1;
    }
    return 0;
}
