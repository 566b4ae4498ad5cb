#include "platform/log.hpp"

#include <mutex>
#include <string>

#include <fmt/format.h>

#include "platform/platform.hpp"

namespace pixmoor::platform {
namespace {

// File names may hold any byte but "/" and NUL; written as they are, a line break in one would
// end the line early and start a forged one, and an escape character would drive the terminal.
void append_escaped(std::string& line, std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            line += c;
        } else if (c == '\n') {
            line += "\\n";
        } else if (c == '\r') {
            line += "\\r";
        } else if (c == '\t') {
            line += "\\t";
        } else {
            line += fmt::format("\\x{:02x}", byte);
        }
    }
}

}  // namespace

void log_line(std::string_view text) {
    static std::mutex mutex;
    std::string line;
    line.reserve(text.size() + 11);
    line += "[quorvel] ";
    append_escaped(line, text);
    line += '\n';
    std::lock_guard lock(mutex);
    write_standard_output(line);
}

}  // namespace pixmoor::platform
