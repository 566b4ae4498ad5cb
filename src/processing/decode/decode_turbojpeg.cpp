// The fast route for files named as JPEG: TurboJPEG decodes straight into packed RGB8, so no
// conversion follows. Whatever it cannot do ends as a failure and the general decoder takes over.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

#include <fmt/format.h>
#include <turbojpeg.h>

#include "processing/decode/decode.hpp"

namespace pixmoor {
namespace {

struct TurboHandleCloser {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TurboHandle = std::unique_ptr<void, TurboHandleCloser>;

Failure turbojpeg_failure(tjhandle handle) { return fail(fmt::format("turbojpeg decode: {}", tjGetErrorStr2(handle))); }

// An edge of the image TurboJPEG decodes at 1/denominator: rounded up, like its TJSCALED.
std::uint64_t scaled_edge(std::uint32_t edge, unsigned denominator) {
    return (std::uint64_t{edge} + denominator - 1) / denominator;
}

// Without min_long_edge the image is decoded at full size.
Result<ShrunkJpeg> decode_turbojpeg(std::span<const std::uint8_t> bytes, std::optional<std::uint64_t> min_long_edge) {
    TurboHandle handle(tjInitDecompress());
    if (!handle) return fail(fmt::format("turbojpeg decode: {}", tjGetErrorStr2(nullptr)));

    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colourspace = 0;
    if (tjDecompressHeader3(handle.get(), bytes.data(), static_cast<unsigned long>(bytes.size()), &width, &height,
                            &subsampling, &colourspace) != 0) {
        return turbojpeg_failure(handle.get());
    }
    if (colourspace == TJCS_CMYK || colourspace == TJCS_YCCK) {
        return fail("turbojpeg decode: CMYK cannot be turned into RGB");
    }
    if (width <= 0 || height <= 0) return fail("turbojpeg decode: empty image");

    ShrunkJpeg out;
    out.stored_width = static_cast<std::uint32_t>(width);
    out.stored_height = static_cast<std::uint32_t>(height);
    const unsigned denominator =
        min_long_edge ? jpeg_shrink_denominator(out.stored_width, out.stored_height, *min_long_edge) : 1;
    const auto decoded_width = static_cast<std::uint32_t>(scaled_edge(out.stored_width, denominator));
    const auto decoded_height = static_cast<std::uint32_t>(scaled_edge(out.stored_height, denominator));

    // The general decoder's cap holds here too: a small file of flat blocks can really hold every
    // row of a 60000 x 60000 image, and decoding would touch all of it. A file in several scans
    // also has its coefficients kept at full size, however small the scaled output.
    auto allocated = allocate_decoded_image(decoded_width, decoded_height, 3, SampleType::U8,
                                            jpeg_whole_image_coefficient_bytes(bytes));
    if (!allocated) return allocated.failure();
    const std::uint64_t row_bytes = std::uint64_t{decoded_width} * 3;
    DecodedImage& image = out.image;
    image = std::move(allocated).value();
    // TurboJPEG picks the largest scaling factor whose image fits the width and height asked for;
    // asking for exactly the 1/denominator size gets an image of exactly that size.
    // A decode at least twice the size it will be resampled to takes the plain chroma upsampling
    // (and libjpeg's upsampling merged with the colour conversion): the resample averages two or
    // more decoded pixels into each output pixel, which leaves the finer interpolation nothing to do.
    const std::uint64_t decoded_long_edge = std::max(decoded_width, decoded_height);
    const bool shrunk_twice_after = min_long_edge && decoded_long_edge >= *min_long_edge;
    const int flags = TJFLAG_STOPONWARNING | (shrunk_twice_after ? TJFLAG_FASTUPSAMPLE : 0);
    if (tjDecompress2(handle.get(), bytes.data(), static_cast<unsigned long>(bytes.size()), image.data.data(),
                      static_cast<int>(decoded_width), static_cast<int>(row_bytes), static_cast<int>(decoded_height),
                      TJPF_RGB, flags) != 0) {
        return turbojpeg_failure(handle.get());
    }
    return out;
}

}  // namespace

unsigned jpeg_shrink_denominator(std::uint32_t stored_width, std::uint32_t stored_height, std::uint64_t min_long_edge) {
    const std::uint32_t long_edge = stored_width > stored_height ? stored_width : stored_height;
    for (const unsigned denominator : {8u, 4u, 2u}) {
        if (scaled_edge(long_edge, denominator) >= min_long_edge) return denominator;
    }
    return 1;
}

Result<DecodedImage> decode_jpeg_rgb(std::span<const std::uint8_t> bytes) {
    auto decoded = decode_turbojpeg(bytes, std::nullopt);
    if (!decoded) return decoded.failure();
    return std::move(decoded->image);
}

Result<ShrunkJpeg> decode_jpeg_rgb_shrunk(std::span<const std::uint8_t> bytes, std::uint64_t min_long_edge) {
    return decode_turbojpeg(bytes, min_long_edge);
}

}  // namespace pixmoor
