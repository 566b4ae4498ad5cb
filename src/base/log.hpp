#pragma once
// The program's diagnostic lines on standard output: each line written whole, never failing.

#include <string_view>

namespace pixmoor {

// Writes "[quorvel] " + text + "\n" as one piece; errors (no stdout, closed pipe) are ignored.
void log_line(std::string_view text);

}  // namespace pixmoor
