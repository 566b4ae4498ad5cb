#pragma once
// The records a batch sends to the page, written with their keys in a fixed order.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace pixmoor {

inline constexpr const char* kProgressEvent = "resize://progress";
inline constexpr const char* kCompleteEvent = "resize://complete";

struct ErrorEntry {
    std::string file;    // the input path as the request gave it
    std::string reason;  // the failure's text, or the warning's
    // A failure's kind, sent as "kind" after the other keys (see failure_kind_name); warnings
    // have none.
    FailureKind kind = FailureKind::Other;
};

// The name a failure's kind has in an error entry: "empty_file", "image_too_large",
// "file_too_large", "too_many_scans"; none for a failure of no named kind.
std::optional<std::string> failure_kind_name(FailureKind kind);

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
