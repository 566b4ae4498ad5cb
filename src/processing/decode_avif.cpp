// AVIF through libavif: the first image, converted to 8-bit RGBA with the default settings.

#include <limits>
#include <memory>

#include <avif/avif.h>
#include <fmt/format.h>

#include "processing/decode.hpp"

namespace pixmoor {
namespace {

struct AvifDecoderFree {
    void operator()(avifDecoder* decoder) const { avifDecoderDestroy(decoder); }
};

Failure avif_failure(avifResult result) { return fail(fmt::format("AVIF decode: {}", avifResultToString(result))); }

}  // namespace

Result<DecodedImage> decode_avif(std::span<const std::uint8_t> bytes) {
    std::unique_ptr<avifDecoder, AvifDecoderFree> decoder(avifDecoderCreate());
    if (!decoder) return avif_failure(AVIF_RESULT_OUT_OF_MEMORY);
    // The cap, in pixels of the RGBA image made below; libavif's default (16384 x 16384) lets that
    // reach 1 GiB. libavif refuses a larger image while parsing, before any plane exists, and
    // hands the limit on to dav1d for the frames themselves. Its dimension limit (32768) stays.
    decoder->imageSizeLimit = static_cast<std::uint32_t>(kDecodeLimitBytes / 4);
    avifResult result = avifDecoderSetIOMemory(decoder.get(), bytes.data(), bytes.size());
    if (result != AVIF_RESULT_OK) return avif_failure(result);
    result = avifDecoderParse(decoder.get());
    if (result != AVIF_RESULT_OK) return avif_failure(result);
    result = avifDecoderNextImage(decoder.get());
    if (result != AVIF_RESULT_OK) return avif_failure(result);

    const avifImage* decoded = decoder->image;
    // The size limit keeps width * height within the cap, so this only guards the row pitch.
    const std::uint64_t row_bytes = std::uint64_t{decoded->width} * 4;
    if (decoded->width == 0 || decoded->height == 0 || row_bytes > std::numeric_limits<std::uint32_t>::max()) {
        return fail(fmt::format("AVIF decode: image too large ({}x{})", decoded->width, decoded->height));
    }

    DecodedImage image;
    image.width = decoded->width;
    image.height = decoded->height;
    image.channels = 4;
    image.sample = SampleType::U8;
    // Our own buffer rather than avifRGBImageAllocatePixels, which aborts the process when memory
    // runs out; a failed allocation here ends only the job.
    image.data.resize(static_cast<std::size_t>(row_bytes * decoded->height));

    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, decoded);
    rgb.format = AVIF_RGB_FORMAT_RGBA;
    rgb.depth = 8;
    rgb.pixels = image.data.data();
    rgb.rowBytes = static_cast<std::uint32_t>(row_bytes);
    result = avifImageYUVToRGB(decoded, &rgb);
    if (result != AVIF_RESULT_OK) return avif_failure(result);
    return image;
}

}  // namespace pixmoor
