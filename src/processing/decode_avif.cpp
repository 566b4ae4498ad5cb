// AVIF through libavif: the first image, cropped to its clean aperture and converted to 8-bit
// RGBA; the rotation and mirror boxes are handed on, to be applied with the other turns.

#include <limits>
#include <memory>

#include <avif/avif.h>
#include <fmt/format.h>

#include "processing/decode.hpp"

namespace pixmoor {
namespace {

constexpr unsigned kRgbaBytes = 4;

struct AvifDecoderFree {
    void operator()(avifDecoder* decoder) const { avifDecoderDestroy(decoder); }
};
struct AvifImageFree {
    void operator()(avifImage* image) const { avifImageDestroy(image); }
};

Failure avif_failure(avifResult result) { return fail(fmt::format("AVIF decode: {}", avifResultToString(result))); }

// The EXIF orientation that shows the stored pixels as the boxes do: first the rotation (quarter
// turns anti-clockwise), then the mirror (mode 0 exchanges top and bottom, mode 1 left and right).
Orientation box_orientation(const avifImage& image) {
    using enum Orientation;
    static constexpr Orientation kByTurnsThenMirror[4][3] = {
        {AsStored, MirrorVertical, MirrorHorizontal},
        {RotateCounterClockwise, Transpose, Transverse},
        {Rotate180, MirrorHorizontal, MirrorVertical},
        {RotateClockwise, Transverse, Transpose},
    };
    const unsigned turns = (image.transformFlags & AVIF_TRANSFORM_IROT) != 0 ? image.irot.angle & 3u : 0u;
    const unsigned mirror = (image.transformFlags & AVIF_TRANSFORM_IMIR) != 0 ? 1u + (image.imir.mode & 1u) : 0u;
    return kByTurnsThenMirror[turns][mirror];
}

}  // namespace

Result<OrientedImage> decode_avif(std::span<const std::uint8_t> bytes) {
    std::unique_ptr<avifDecoder, AvifDecoderFree> decoder(avifDecoderCreate());
    if (!decoder) return avif_failure(AVIF_RESULT_OUT_OF_MEMORY);
    // The cap, in pixels of the RGBA image made below; libavif's default (16384 x 16384) lets that
    // reach 1 GiB. libavif refuses a larger image while parsing, before any plane exists, and
    // hands the limit on to dav1d for the frames themselves. Its dimension limit (32768) stays.
    decoder->imageSizeLimit = static_cast<std::uint32_t>(kDecodeLimitBytes / kRgbaBytes);
    avifResult result = avifDecoderSetIOMemory(decoder.get(), bytes.data(), bytes.size());
    if (result != AVIF_RESULT_OK) return avif_failure(result);
    result = avifDecoderParse(decoder.get());
    if (result != AVIF_RESULT_OK) return avif_failure(result);
    result = avifDecoderNextImage(decoder.get());
    if (result != AVIF_RESULT_OK) return avif_failure(result);

    const avifImage* decoded = decoder->image;
    // libavif refuses an invalid clean aperture while parsing (its strict default), which sends the
    // file on to libheif; the check here only keeps a crop from being made of one.
    std::unique_ptr<avifImage, AvifImageFree> cropped;
    if ((decoded->transformFlags & AVIF_TRANSFORM_CLAP) != 0) {
        avifCropRect rect;
        avifDiagnostics diagnostics;
        if (avifCropRectConvertCleanApertureBox(&rect, &decoded->clap, decoded->width, decoded->height,
                                                decoded->yuvFormat, &diagnostics)) {
            cropped.reset(avifImageCreateEmpty());
            if (!cropped) return avif_failure(AVIF_RESULT_OUT_OF_MEMORY);
            result = avifImageSetViewRect(cropped.get(), decoded, &rect);
            if (result != AVIF_RESULT_OK) return avif_failure(result);
        }
    }
    const avifImage* shown = cropped ? cropped.get() : decoded;

    // The size limit keeps width * height within the cap, so this only guards the row pitch.
    const std::uint64_t row_bytes = std::uint64_t{shown->width} * kRgbaBytes;
    if (shown->width == 0 || shown->height == 0 || row_bytes > std::numeric_limits<std::uint32_t>::max()) {
        return fail(fmt::format("AVIF decode: image too large ({}x{})", shown->width, shown->height));
    }

    OrientedImage out;
    out.orientation = box_orientation(*decoded);
    DecodedImage& image = out.image;
    image.width = shown->width;
    image.height = shown->height;
    image.channels = kRgbaBytes;
    image.sample = SampleType::U8;
    // Our own buffer rather than avifRGBImageAllocatePixels, which aborts the process when memory
    // runs out; a failed allocation here ends only the job.
    image.data.resize(static_cast<std::size_t>(row_bytes * shown->height));

    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, shown);
    rgb.format = AVIF_RGB_FORMAT_RGBA;
    rgb.depth = 8;
    if (shown->depth > 8) {
        // For 12-bit 4:2:0 into 8-bit RGBA the default comes out like the nearest-neighbour
        // upsampling: red/white edges up to 77 levels off what avifdec shows (10-bit: 2 levels).
        rgb.chromaUpsampling = AVIF_CHROMA_UPSAMPLING_BEST_QUALITY;
        rgb.avoidLibYUV = AVIF_TRUE;
    }
    rgb.pixels = image.data.data();
    rgb.rowBytes = static_cast<std::uint32_t>(row_bytes);
    result = avifImageYUVToRGB(shown, &rgb);
    if (result != AVIF_RESULT_OK) return avif_failure(result);
    return out;
}

}  // namespace pixmoor
