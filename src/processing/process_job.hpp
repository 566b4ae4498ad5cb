#pragma once
// Everything done for one input file at one target size: read, decode, resample, name,
// encode, write. Reporting (log line, counters, events) is the caller's.

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "processing/encoder/encode_output.hpp"
#include "processing/resample.hpp"

namespace pixmoor {

// What happens to an input's EXIF segment in outputs that can carry it.
enum class MetadataMode : std::uint8_t { KeepAll, StripGps, None };

// The output folders a batch has cleared of the temporary files that killed runs left behind:
// the first job that writes into a folder clears it, once per batch.
class SweptFolders {
public:
    // True the first time a folder is named, false ever after.
    bool first_visit(const std::string& folder);

private:
    std::mutex mutex_;
    std::set<std::string> folders_;
};

// What every job of a batch shares, read-only while the jobs run (but for the record of swept
// folders, which is the batch's own: every JobSettings made starts an empty one).
struct JobSettings {
    EncodeSettings encode;
    MetadataMode metadata = MetadataMode::KeepAll;
    bool format_only = false;
    ResampleFilter filter = ResampleFilter::Bilinear;
    std::shared_ptr<SweptFolders> swept_folders = std::make_shared<SweptFolders>();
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
