/*
 * Formats an errno value as text; last_os_error_text must run before another call changes errno.
 */
#include "base/os_error.hpp"

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

namespace pixmoor {

std::string os_error_text(int code) {
    return fmt::format("{} (os error {})", std::system_category().message(code), code);
}

std::string last_os_error_text() { return os_error_text(errno); }

}  // namespace pixmoor
