#include "processing/encoder/encode_output.hpp"

#include "processing/encoder/avif_encoder.hpp"
#include "processing/encoder/jpeg_encoder.hpp"
#include "processing/encoder/png_encoder.hpp"
#include "processing/encoder/quality_search.hpp"
#include "processing/encoder/webp_encoder.hpp"

namespace pixmoor {

Result<Bytes> encode_output(const Rgb8Image& image, const EncodeSettings& settings) {
    const std::string& format = settings.output_format;
    // Neither has a quality to trade for size, so the limit does not apply to them.
    if (format == "png") return encode_png(image, settings.png);
    if (format == "webp" && settings.webp.lossless) return encode_webp(image, settings.quality, settings.webp);

    const EncodeAtQuality encode_at = [&](std::uint8_t quality) -> Result<Bytes> {
        if (format == "webp") return encode_webp(image, quality, settings.webp);
        if (format == "avif") return encode_avif(image, quality, settings.avif);
        return encode_jpeg(image, quality, settings.jpeg);
    };
    if (settings.quality_mode == "filesize" && settings.target_kb > 0) {
        return encode_within_size(encode_at, std::uint64_t{settings.target_kb} * 1024);
    }
    return encode_at(settings.quality);
}

}  // namespace pixmoor
