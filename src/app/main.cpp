// pixmoor: the window program. Start-up order matters: the worker pool exists before anything
// that could start a batch, the commands before the window that calls them.

#include <cstdio>
#include <string_view>

#include "app/command_table.hpp"
#include "commands/resize/worker_pool.hpp"
#include "platform/platform.hpp"
#include "shell/page_channel.hpp"
#include "shell/settings_store.hpp"
#include "shell/window_shell.hpp"

namespace {

constexpr const char* kUsage = "usage: pixmoor [--automation]\n";

}  // namespace

int main(int argc, char** argv) {
    using namespace pixmoor;

    shell::ShellOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--automation") {
            options.automation = true;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }

    WorkerPool pool(worker_pool_size(platform::processor_count()));
    shell::PageChannel channel;
    const CommandTable program_commands = make_native_commands(pool, channel);
    shell::SettingsStores stores;

    if (auto ran = shell::run_window_shell(program_commands, stores, channel, options); !ran) {
        std::fprintf(stderr, "running the window failed: %s\n", ran.error().c_str());
        return 1;
    }
    return 0;
}
