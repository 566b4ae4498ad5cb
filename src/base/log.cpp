/*
 * Writes prefixed lines to standard output, holding one mutex per line so that threads do not mix
 * their text.
 */
#include "base/log.hpp"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

namespace pixmoor {

void log_line(std::string_view text) {
    static std::mutex mutex;
    std::string line;
    // The prefix takes 10 bytes and the newline 1.
    line.reserve(text.size() + 11);
    line += "[quorvel] ";
    line += text;
    line += '\n';
    std::lock_guard lock(mutex);
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        // A short write continues with the rest.
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace pixmoor
