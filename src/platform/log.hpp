#pragma once
// The program's diagnostic lines on standard output: each line written whole, never failing.

#include <string_view>

namespace pixmoor::platform {

// Writes "[quorvel] " + text + "\n" as one piece; errors (no stdout, closed pipe) are ignored.
// Control characters in the text are written escaped ("\n", "\r", "\t", "\x1b"), so the text
// can never end the line or start another.
void log_line(std::string_view text);

}  // namespace pixmoor::platform
