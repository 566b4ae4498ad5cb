#pragma once
// Operating-system failures read "{description} (os error {code})", e.g.
// "No such file or directory (os error 2)".

#include <string>

namespace pixmoor {

std::string os_error_text(int code);

// The text for the current errno.
std::string last_os_error_text();

}  // namespace pixmoor
