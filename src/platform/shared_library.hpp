#pragma once
// A shared library opened the first time something needs it instead of when the program starts:
// loading a library with all of its own dependencies costs start-up time every run, also the many
// runs that never use it.

#include <mutex>
#include <string>

#include "base/result.hpp"

namespace pixmoor::platform {

class LateLibrary {
public:
    // `name` is what the system's loader searches for, e.g. "libavif.so.15".
    explicit LateLibrary(const char* name) : name_(name) {}
    LateLibrary(const LateLibrary&) = delete;
    LateLibrary& operator=(const LateLibrary&) = delete;

    // Opens the library on the first call; later calls give the same outcome. The library stays
    // open for the life of the process. Failure: the loader's text.
    Result<void> load();

    // The address of an exported name; null when the library or the name is missing.
    void* symbol(const char* symbol_name);

private:
    const char* name_;
    std::once_flag once_;
    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace pixmoor::platform
