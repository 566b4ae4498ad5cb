#pragma once
// Everything done for one input file at one target size: read, decode, resample, name,
// encode, write. Reporting (log line, counters, events) is the caller's.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "processing/encoder/encode_output.hpp"
#include "processing/resample.hpp"

namespace pixmoor {

// What happens to an input's EXIF segment in outputs that can carry it.
enum class MetadataMode : std::uint8_t { KeepAll, StripGps, None };

// What every job of a batch shares, read-only while the jobs run.
struct JobSettings {
    EncodeSettings encode;
    MetadataMode metadata = MetadataMode::KeepAll;
    bool format_only = false;
    ResampleFilter filter = ResampleFilter::Bilinear;
};

struct JobInput {
    std::string_view path;
    std::uint32_t size = 0;      // target long edge; 0 in format-only mode
    bool first_of_file = false;  // per-file facts (the colour profile) are looked at only here
};

// What a job learnt about its input on the way, kept whatever its result.
struct JobFindings {
    bool wide_gamut = false;  // the first job of a file found a wide-gamut colour profile
};

struct JobOutcome {
    Result<void> result;
    JobFindings findings;
};

// The file name shown in log lines and events: the last path component as text, invalid
// UTF-8 replaced; empty when the path has no file name.
std::string display_name(std::string_view path);

// Runs the job. A fault inside it (an exception from a library, an allocation that fails)
// becomes its failure; nothing is thrown out of it.
JobOutcome process_job(const JobSettings& settings, const JobInput& job) noexcept;

}  // namespace pixmoor
