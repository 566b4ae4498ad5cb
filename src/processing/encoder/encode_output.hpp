#pragma once
// Encodes an output in its format at the batch's quality, or within its size limit.

#include <cstdint>
#include <optional>

#include "base/buffer.hpp"
#include "base/result.hpp"
#include "processing/encoder/encoder_options.hpp"
#include "processing/encoder/output_format.hpp"
#include "processing/image.hpp"

namespace pixmoor {

struct EncodeSettings {
    OutputFormat format = OutputFormat::Jpeg;
    std::uint8_t quality = 85;
    EncoderOptions options;
    // The largest file in bytes a format with a quality may write; none means no limit.
    std::optional<std::uint64_t> size_limit;
};

Result<Bytes> encode_output(const Rgb8Image& image, const EncodeSettings& settings);

// The settings for an output to which added_bytes are added after encoding (a carried EXIF
// segment): its size limit, if any, leaves room for them.
EncodeSettings with_room_for(const EncodeSettings& settings, std::uint64_t added_bytes);

// Whether a file of file_bytes is over the settings' size limit, for a format that has one: what
// is written when even the lowest quality does not fit.
bool over_size_limit(const EncodeSettings& settings, std::uint64_t file_bytes);

// encode_output for the outputs whose format takes 4:2:0 planes (OutputFormatEntry::takes_ycc420).
Result<Bytes> encode_output(const Ycc420Image& image, const EncodeSettings& settings);

}  // namespace pixmoor
