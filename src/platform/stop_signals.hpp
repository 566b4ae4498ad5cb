#pragma once
// The requests to stop that reach a program run from a terminal: Ctrl-C (SIGINT) and a plain
// `kill` (SIGTERM). Taken here as ordinary calls on a thread, so that the program can stop its
// work in order instead of dying at whatever point the signal finds it.

#include <functional>

#include "base/result.hpp"

namespace pixmoor::platform {

// From now on SIGINT and SIGTERM no longer end the process: each one is handed to `on_signal`
// (with the signal's number), one after another, on a thread that lives as long as the process.
// Call it before any other thread is started; threads started later inherit the arrangement.
Result<void> watch_stop_signals(std::function<void(int signal)> on_signal);

// Ends the process at once, as the signal would have ended it untouched: no destructor runs and
// no other thread is waited for, and the parent sees the signal as the cause.
[[noreturn]] void end_by_signal(int signal);

}  // namespace pixmoor::platform
