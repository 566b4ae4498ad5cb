#pragma once
// The record that describes one batch, and its reader.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "commands/json_read.hpp"
#include "processing/encoder/encoder_options.hpp"
#include "processing/output_size.hpp"

namespace pixmoor {

// The JPEG options as the request states them; the other formats' options are typed already.
struct RequestJpegOptions {
    bool progressive = true;
    std::string chroma_subsampling = "4:2:2";
};

// The batch exactly as the caller described it. Its texts are read into typed settings once,
// where the batch starts (job_settings_for).
struct ResizeRequest {
    std::vector<std::string> files;
    std::vector<std::uint32_t> sizes;
    std::string output_format;
    std::string quality_mode;
    std::uint8_t quality = 0;
    std::uint32_t target_kb = 0;
    RequestJpegOptions jpeg_opts;
    PngOptions png_opts;
    WebpOptions webp_opts;
    AvifOptions avif_opts;
    std::string resample;
    std::string keep_metadata;
    std::uint32_t heic_skipped = 0;
    bool format_only = false;
    // Optional keys after the fourteen; absent or null keeps these defaults (today's behaviour).
    std::optional<std::string> output_dir;  // an absolute folder path; none: beside each input
    std::vector<std::string> source_roots;
    std::string name_template = "{name}";
    std::string if_exists = "overwrite";  // "overwrite", "skip" or "number"
    bool keep_dates = false;
    // How `sizes` and `boxes` size the outputs: "long_edge", "width", "height", "percent" (1 to
    // 100) take theirs from `sizes`; "fit" and "fill" from `boxes`, [width, height] each.
    std::string resize_mode = "long_edge";
    std::vector<std::array<std::uint32_t, 2>> boxes;
    JxlOptions jxl_opts;  // each of its keys may be absent too
};

// The sizes of every file's outputs, as the mode reads them from `sizes` or `boxes`; a long edge
// of 0 alone in format-only mode. A box given twice is kept once, where it was first given.
std::vector<OutputSize> requested_sizes(const ResizeRequest& request);

// Reads a request object. Keys are visited in ascending byte order (a repeated key counts once,
// with its last value), so the first wrong key in that order is the one named; unknown keys are
// ignored; then the required keys are checked in declaration order. The optional keys may be
// absent or null. A file path holding a NUL
// byte is refused; a size given twice is kept once, where it was first given. A mode's sizes are
// refused whole when they make no sense: an unknown mode, a width, height or percentage of 0, a
// percentage over 100, fit or fill without boxes, a box with an edge of 0.
Result<ResizeRequest> read_resize_request(const Json& value);

}  // namespace pixmoor
