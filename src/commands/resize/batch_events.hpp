#pragma once
// The records a batch sends to the page, written with their keys in a fixed order.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pixmoor {

inline constexpr const char* kProgressEvent = "resize://progress";
inline constexpr const char* kCompleteEvent = "resize://complete";

struct ErrorEntry {
    std::string file;    // the input path as the request gave it
    std::string reason;  // the failure's text, or the warning's
};

struct ProgressPayload {
    std::uint32_t done = 0;
    std::uint32_t total = 0;
    std::string current_file;
    std::uint64_t batch_id = 0;         // which batch, when two run at once
    std::optional<std::string> output;  // the file written, null when none was
    bool skipped = false;               // a file stood at the output's name and was kept
};

struct CompletePayload {
    std::uint32_t done = 0;
    std::uint32_t skipped = 0;
    std::vector<ErrorEntry> errors;
    std::uint64_t elapsed_ms = 0;
    std::uint32_t adobe_rgb_count = 0;
    std::uint32_t total = 0;  // jobs of the batch; total - done were never started
    bool cancelled = false;   // asked to stop before all of its jobs had ended
    std::uint64_t batch_id = 0;
    std::vector<ErrorEntry> warnings;    // outputs written, but not as asked (over the size limit)
    std::uint32_t skipped_existing = 0;  // of `skipped`, the outputs a file already there kept out
};

std::string to_json_text(const ProgressPayload& payload);
std::string to_json_text(const CompletePayload& payload);

}  // namespace pixmoor
