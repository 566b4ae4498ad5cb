// AVIF through libavif: the first image, cropped to its clean aperture and converted to 8-bit
// RGBA; the rotation and mirror boxes are handed on, to be applied with the other turns.

#include <algorithm>
#include <limits>
#include <memory>

#include <avif/avif.h>
#include <fmt/format.h>

#include "processing/codec_libraries.hpp"
#include "processing/decode/decode.hpp"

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

// The planes libavif holds while they are converted into our RGBA image: luma, the two chroma
// planes at their subsampling and alpha, one or two bytes a sample. Against the job's cap they
// count beside that image.
std::uint64_t libavif_plane_bytes(const avifImage& image, bool alpha) {
    avifPixelFormatInfo info;
    avifGetPixelFormatInfo(image.yuvFormat, &info);
    const std::uint64_t luma = std::uint64_t{image.width} * image.height;
    const std::uint64_t chroma_width = (std::uint64_t{image.width} + unsigned(info.chromaShiftX)) >> info.chromaShiftX;
    const std::uint64_t chroma_height =
        (std::uint64_t{image.height} + unsigned(info.chromaShiftY)) >> info.chromaShiftY;
    const std::uint64_t chroma = info.monochrome ? 0 : 2 * chroma_width * chroma_height;
    return (luma + chroma + (alpha ? luma : 0)) * (image.depth > 8 ? 2 : 1);
}

}  // namespace

Result<OrientedImage> decode_avif(std::span<const std::uint8_t> bytes) {
    if (auto loaded = load_avif_library(); !loaded) return fail(fmt::format("AVIF decode: {}", loaded.error()));
    std::unique_ptr<avifDecoder, AvifDecoderFree> decoder(avifDecoderCreate());
    if (!decoder) return avif_failure(AVIF_RESULT_OUT_OF_MEMORY);
    // No image whose RGBA alone passes the cap can fit it: libavif's default (16384 x 16384) would
    // let that reach 1 GiB. libavif refuses a larger image while parsing, before any plane exists,
    // and hands the limit on to dav1d for the frames themselves. Its dimension limit (32768) stays.
    decoder->imageSizeLimit = static_cast<std::uint32_t>(JobBudget::kCap / kRgbaBytes);
    avifResult result = avifDecoderSetIOMemory(decoder.get(), bytes.data(), bytes.size());
    if (result != AVIF_RESULT_OK) return avif_failure(result);
    result = avifDecoderParse(decoder.get());
    if (result != AVIF_RESULT_OK) return avif_failure(result);
    // The container's size, depth and subsampling are known now: the cap holds, planes counted,
    // before any of them is allocated.
    const std::uint64_t plane_bytes = libavif_plane_bytes(*decoder->image, decoder->alphaPresent != AVIF_FALSE);
    if (auto size = checked_decode_size(decoder->image->width, decoder->image->height, kRgbaBytes, 1, plane_bytes);
        !size) {
        return size.failure();
    }
    // A frame larger than the container declares would be decoded whole before anything could
    // compare the two. dav1d is told the largest frame the declared size allows, by the rule libheif
    // keeps for the same files: no edge beyond the declared longer edge and one. The reset hands the
    // new limit to the codec, which is opened only when the first frame is decoded.
    const std::uint64_t declared_edge = std::uint64_t{std::max(decoder->image->width, decoder->image->height)} + 1;
    decoder->imageSizeLimit =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(decoder->imageSizeLimit, declared_edge * declared_edge));
    result = avifDecoderReset(decoder.get());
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

    // Our own buffer rather than avifRGBImageAllocatePixels, which aborts the process when memory
    // runs out; a failed allocation here ends only the job. The planes are those of the whole
    // frame, whatever the crop.
    auto allocated = allocate_decoded_image(shown->width, shown->height, kRgbaBytes, SampleType::U8,
                                            libavif_plane_bytes(*decoded, decoded->alphaPlane != nullptr));
    if (!allocated) return allocated.failure();
    OrientedImage out{std::move(allocated).value(), box_orientation(*decoded)};
    DecodedImage& image = out.image;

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
