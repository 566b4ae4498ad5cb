/*
 * Turns an image into one finished file. Both overloads wrap an encoder in a callback that takes
 * only a quality; encode_at_quality then calls it once at the batch's quality or hands it to
 * encode_within_size. A limit counts only when the format has a quality under the current options,
 * and over_size_limit repeats that condition, so the two must change together.
 */
#include "processing/encoder/encode_output.hpp"

#include <algorithm>

#include "processing/encoder/jpeg_encoder.hpp"
#include "processing/encoder/quality_search.hpp"

namespace pixmoor {
namespace {

Result<Bytes> encode_at_quality(const EncodeAtQuality& encode_at, const EncodeSettings& settings) {
    if (settings.size_limit && output_format_entry(settings.format).has_quality(settings.options)) {
        return encode_within_size(encode_at, *settings.size_limit);
    }
    return encode_at(settings.quality);
}

}  // namespace

Result<Bytes> encode_output(const Rgb8Image& image, const EncodeSettings& settings) {
    const OutputFormatEntry& format = output_format_entry(settings.format);
    return encode_at_quality([&](std::uint8_t quality) { return format.encode(image, quality, settings.options); },
                             settings);
}

EncodeSettings with_room_for(const EncodeSettings& settings, std::uint64_t added_bytes) {
    EncodeSettings room = settings;
    // Taking off at most the limit itself keeps the unsigned value from wrapping: 100 less 300
    // gives 0, not a huge limit.
    if (room.size_limit) *room.size_limit -= std::min(*room.size_limit, added_bytes);
    return room;
}

bool over_size_limit(const EncodeSettings& settings, std::uint64_t file_bytes) {
    return settings.size_limit && output_format_entry(settings.format).has_quality(settings.options) &&
           file_bytes > *settings.size_limit;
}

Result<Bytes> encode_output(const Ycc420Image& image, const EncodeSettings& settings) {
    return encode_at_quality([&](std::uint8_t quality) { return encode_jpeg(image, quality, settings.options.jpeg); },
                             settings);
}

}  // namespace pixmoor
