// WebP through libwebp: RGBA when the file has alpha, RGB otherwise.

#include <fmt/format.h>
#include <webp/decode.h>

#include "processing/decode/decode.hpp"

namespace pixmoor {
namespace {

const char* webp_status_text(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OK: return "ok";
        case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
        case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
        case VP8_STATUS_BITSTREAM_ERROR: return "bitstream error";
        case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
        case VP8_STATUS_SUSPENDED: return "decoding suspended";
        case VP8_STATUS_USER_ABORT: return "decoding aborted";
        case VP8_STATUS_NOT_ENOUGH_DATA: return "not enough data";
    }
    // The switch has no default, so a status outside the listed codes lands here and the failure
    // text is still valid.
    return "unknown error";
}

// WebPBitstreamFeatures::format of a lossless (VP8L) image.
constexpr int kLosslessFormat = 2;

Failure webp_failure(VP8StatusCode status) { return fail(fmt::format("WebP decode: {}", webp_status_text(status))); }

}  // namespace

Result<DecodedImage> decode_webp(std::span<const std::uint8_t> bytes) {
    WebPBitstreamFeatures features;
    // Reads only the headers, so a damaged or unsupported file fails before pixel memory is
    // allocated.
    VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
    if (status != VP8_STATUS_OK) return webp_failure(status);
    // WebPDecode handles still images only, so an animation ends here, reported as an unsupported
    // feature.
    if (features.has_animation) return webp_failure(VP8_STATUS_UNSUPPORTED_FEATURE);
    if (features.width <= 0 || features.height <= 0) return webp_failure(VP8_STATUS_BITSTREAM_ERROR);

    const unsigned channels = features.has_alpha ? 4 : 3;
    const auto width = static_cast<std::uint32_t>(features.width);
    const auto height = static_cast<std::uint32_t>(features.height);
    // libwebp keeps a lossless image whole as 32-bit ARGB while it decodes it, and the alpha of a
    // lossy one as a plane of one byte a pixel.
    const std::uint64_t pixels = std::uint64_t{width} * height;
    // For 1000 x 500 pixels this gives 2,000,000 bytes when lossless, 500,000 when lossy with
    // alpha and 0 when lossy without.
    const std::uint64_t held = features.format == kLosslessFormat ? pixels * 4 : features.has_alpha ? pixels : 0;
    auto allocated = allocate_decoded_image(width, height, channels, SampleType::U8, held);
    if (!allocated) return allocated.failure();
    DecodedImage image = std::move(allocated).value();

    WebPDecoderConfig config;
    // Zero means the library's ABI does not match the header; no status code comes with it, so one
    // is chosen here.
    if (!WebPInitDecoderConfig(&config)) return webp_failure(VP8_STATUS_INVALID_PARAM);
    config.output.colorspace = features.has_alpha ? MODE_RGBA : MODE_RGB;
    // libwebp writes straight into image.data, which must therefore not be resized until
    // WebPDecode returns.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.data.data();
    // Rows are packed without padding: 1000 RGBA pixels give a stride of 4000.
    config.output.u.RGBA.stride = static_cast<int>(width * channels);
    config.output.u.RGBA.size = image.data.size();
    status = WebPDecode(bytes.data(), bytes.size(), &config);
    // Runs before the status check so that success and failure both pass through it; external
    // pixels are left alone, so image keeps its buffer.
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) return webp_failure(status);
    return image;
}

}  // namespace pixmoor
