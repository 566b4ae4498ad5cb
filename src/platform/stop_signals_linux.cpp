#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <system_error>
#include <thread>

#include "base/os_error.hpp"
#include "platform/stop_signals.hpp"

namespace pixmoor::platform {
namespace {

sigset_t stop_signal_set() {
    sigset_t set;
    ::sigemptyset(&set);
    ::sigaddset(&set, SIGINT);
    ::sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

// The signals stay blocked in every thread and one thread takes them with sigwait(): the
// callback then runs as ordinary code that may lock and allocate, which a handler may not.
Result<void> watch_stop_signals(std::function<void(int signal)> on_signal) {
    const sigset_t set = stop_signal_set();
    if (const int error = ::pthread_sigmask(SIG_BLOCK, &set, nullptr); error != 0) return fail(os_error_text(error));
    try {
        std::thread([set, on_signal = std::move(on_signal)] {
            for (;;) {
                int signal = 0;
                if (::sigwait(&set, &signal) == 0) on_signal(signal);
            }
        }).detach();
    } catch (const std::system_error& error) {
        ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        return fail(os_error_text(error.code().value()));
    }
    return {};
}

void end_by_signal(int signal) {
    ::signal(signal, SIG_DFL);
    sigset_t only;
    ::sigemptyset(&only);
    ::sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    // Only reached if the signal's default action does not end the process.
    ::_exit(128 + signal);
}

}  // namespace pixmoor::platform
