#pragma once
// Everything done for one input file at each of its target sizes: read, decode, resample, name,
// encode, write. Reporting (log line, counters, events) is the caller's.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "processing/encoder/encode_output.hpp"
#include "processing/file_plan.hpp"
#include "processing/output_naming.hpp"
#include "processing/resample.hpp"

namespace pixmoor {

// What happens to an input's EXIF segment in outputs that can carry it.
enum class MetadataMode : std::uint8_t { KeepAll, StripGps, None };

// What every job of a batch shares, read-only while the jobs run (but for the record of swept
// folders, which is the batch's own: every JobSettings made starts an empty one).
struct JobSettings {
    EncodeSettings encode;
    MetadataMode metadata = MetadataMode::KeepAll;
    bool format_only = false;
    ResampleFilter filter = ResampleFilter::Bilinear;
    std::shared_ptr<SweptFolders> swept_folders = std::make_shared<SweptFolders>();
    OutputPlacement placement;
    // The numbers the runner gives outputs that would meet, and what each output wrote.
    std::shared_ptr<BatchOutputs> outputs = std::make_shared<BatchOutputs>();
};

// An output written although it is larger than the size limit: even the lowest quality did not
// fit (with the EXIF segment it carries).
struct OversizedOutput {
    OutputSize size;               // the output's size as asked for, a long edge of 0 in format-only mode
    std::uint64_t file_bytes = 0;  // what was written
};

// What the work on a file learnt about it on the way, kept whatever its result.
struct JobFindings {
    bool wide_gamut = false;            // the file's colour profile is a wide-gamut one
    std::uint32_t frames_left_out = 0;  // frames of an animation after the one converted
    std::vector<OversizedOutput> oversized;
    // Why a JPEG planned to be carried over from its coefficients was encoded from its pixels.
    std::optional<std::string> transcode_refused;
    FilePlan plan;  // as far as it was made and carried out
};

// One output of a file has ended: its size (0 in format-only mode), its result, and the time
// since the work on the file began, its share of the one decode included.
using OutputEnded = std::function<void(const OutputSize& size, const Result<void>& result, std::uint64_t elapsed_ms)>;

// The file name shown in log lines and events: the last path component as text, invalid
// UTF-8 replaced; empty when the path has no file name.
std::string display_name(std::string_view path);

// Everything done for one input file: read and decode it once, at the scale its largest size
// needs, turn it upright, then for each of `sizes` (largest first; {0} in format-only mode)
// resample, name, encode and write one output. A smaller size is resampled from a larger one
// already made when that is at least twice its size, which keeps it as close to a resample of
// the whole image as a shrunk decode is. At most one decoded image and the outputs made from it
// are held at a time.
//
// stop_asked is looked at before each output, and by a JPEG's libjpeg decode as it goes: outputs
// not started by then are never started nor reported, and a decode it ends reports none. Every output started is
// reported once through output_ended as soon as it ends; when reading or decoding fails, every size is reported with
// that failure. A fault inside (an exception from a library, an allocation that fails) becomes the failure of the
// output it hit; nothing is thrown out of it.
JobFindings process_file(const JobSettings& settings, std::string_view path, std::span<const OutputSize> sizes,
                         const std::function<bool()>& stop_asked, const OutputEnded& output_ended) noexcept;

// A small picture of the file for the page's list: upright, in sRGB, its longer edge at most
// `long_edge` (never enlarged), read and decoded as a job reads it, at the smallest scale the
// decoder offers for that size (a JPEG shrunk in its DCT) and within a job's memory cap.
// stop_asked ends a JPEG's libjpeg decode part way, with a Stopped failure.
Result<Rgb8Image> make_thumbnail(std::string_view path, std::uint32_t long_edge,
                                 const std::function<bool()>& stop_asked) noexcept;

}  // namespace pixmoor
