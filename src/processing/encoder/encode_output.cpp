#include "processing/encoder/encode_output.hpp"

#include "processing/encoder/quality_search.hpp"

namespace pixmoor {

Result<Bytes> encode_output(const Rgb8Image& image, const EncodeSettings& settings) {
    const OutputFormatEntry& format = output_format_entry(settings.format);
    const EncodeAtQuality encode_at = [&](std::uint8_t quality) {
        return format.encode(image, quality, settings.options);
    };
    if (settings.size_limit && format.has_quality(settings.options)) {
        return encode_within_size(encode_at, *settings.size_limit);
    }
    return encode_at(settings.quality);
}

}  // namespace pixmoor
