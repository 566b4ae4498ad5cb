#pragma once
// Everything done for one input file at one target size: read, decode, resample, name,
// encode, write. Reporting (log line, counters, events) is the caller's.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "processing/encoder/encode_output.hpp"
#include "processing/resample.hpp"

namespace pixmoor {

// What every job of a batch shares, read-only while the jobs run.
struct JobSettings {
    EncodeSettings encode;
    std::string keep_metadata;  // "all", "strip_gps", "none"
    bool format_only = false;
    ResampleFilter filter = ResampleFilter::Bilinear;
};

struct JobInput {
    std::string_view path;
    std::uint32_t size = 0;     // target long edge; 0 in format-only mode
    bool first_of_file = false;  // per-file facts (the wide-gamut count) are taken only here
};

// The file name shown in log lines and events: the last path component as text, invalid
// UTF-8 replaced; empty when the path has no file name.
std::string display_name(std::string_view path);

// Runs the job; the result is its outcome. Adds 1 to wide_gamut_count when this is the file's
// first job and its colour profile is wide-gamut.
Result<void> process_job(const JobSettings& settings, const JobInput& job,
                         std::atomic<std::uint32_t>& wide_gamut_count);

}  // namespace pixmoor
