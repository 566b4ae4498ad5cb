#pragma once
// The output formats: one row each, with everything the pipeline asks of a format.

#include <cstdint>
#include <span>
#include <string_view>

#include "base/buffer.hpp"
#include "base/result.hpp"
#include "processing/encoder/encoder_options.hpp"
#include "processing/image.hpp"

namespace pixmoor {

// The five formats a request names, and the JPEG that any other request value falls back to:
// it is written like JPEG but never carries EXIF.
enum class OutputFormat : std::uint8_t { Jpeg, Png, Webp, Avif, Jxl, OtherAsJpeg };

struct OutputFormatEntry {
    OutputFormat format;
    std::string_view value;      // the request's text, "jpeg"; empty for the fallback
    std::string_view label;      // the folder name's prefix, "JPEG"
    std::string_view extension;  // ".jpg"
    // One complete file at a quality of 1..100; formats without a quality ignore it.
    Result<Bytes> (*encode)(const Rgb8Image& image, std::uint8_t quality, const EncoderOptions& options);
    // Whether the size limit may lower the quality: not for formats that have none to trade.
    bool (*has_quality)(const EncoderOptions& options);
    bool carries_exif;  // the input's EXIF segment may go into the file
    // Whether the outputs may be encoded from 4:2:0 planes instead of RGB (encode_output takes
    // them): JPEG with its chroma at half resolution both ways.
    bool (*takes_ycc420)(const EncoderOptions& options);
    // For a format that carries EXIF: the file with the segment put in, and how much larger at
    // most that makes a file.
    Bytes (*insert_exif)(std::span<const std::uint8_t> file, std::span<const std::uint8_t> segment) = nullptr;
    std::uint64_t (*exif_growth)(std::uint64_t segment_size) = nullptr;
    // The pixels are turned upright and the carried segment's Orientation set to 1, for a format
    // whose own header rules how viewers turn it; otherwise the carried tag turns the pixels.
    bool carried_exif_upright = false;
    // Whether a JPEG input converted at its own size is carried over from its DCT coefficients
    // (recompress_jpeg) instead of being decoded and encoded.
    bool (*takes_jpeg_coefficients)(const EncoderOptions& options) = nullptr;
    // What the encoding library holds of its own per pixel while it encodes, outside the job's
    // budget, where that can pass the budget for one photo (measured with `/usr/bin/time -v`).
    double encoder_bytes_per_pixel = 0;
};

const OutputFormatEntry& output_format_entry(OutputFormat format);

// The format whose value is exactly the text (case-sensitive); any other text is OtherAsJpeg.
OutputFormat output_format_for(std::string_view value);

}  // namespace pixmoor
