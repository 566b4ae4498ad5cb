// The fast route for files named as JPEG: TurboJPEG decodes straight into packed RGB8, so no
// conversion follows. Whatever it cannot do ends as a failure and the general decoder takes over.

#include <memory>

#include <fmt/format.h>
#include <turbojpeg.h>

#include "processing/decode.hpp"

namespace pixmoor {
namespace {

struct TurboHandleCloser {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TurboHandle = std::unique_ptr<void, TurboHandleCloser>;

Failure turbojpeg_failure(tjhandle handle) {
    return fail(fmt::format("turbojpeg decode: {}", tjGetErrorStr2(handle)));
}

}  // namespace

Result<DecodedImage> decode_jpeg_rgb(std::span<const std::uint8_t> bytes) {
    TurboHandle handle(tjInitDecompress());
    if (!handle) return fail(fmt::format("turbojpeg decode: {}", tjGetErrorStr2(nullptr)));

    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colourspace = 0;
    if (tjDecompressHeader3(handle.get(), bytes.data(), static_cast<unsigned long>(bytes.size()),
                            &width, &height, &subsampling, &colourspace) != 0) {
        return turbojpeg_failure(handle.get());
    }
    if (colourspace == TJCS_CMYK || colourspace == TJCS_YCCK) {
        return fail("turbojpeg decode: CMYK cannot be turned into RGB");
    }
    if (width <= 0 || height <= 0) return fail("turbojpeg decode: empty image");

    // The general decoder's cap holds here too: a small file of flat blocks can really hold every
    // row of a 60000 x 60000 image, and decoding would touch all of it.
    const auto total = checked_decode_size(std::uint32_t(width), std::uint32_t(height), 3, 1);
    if (!total) return total.failure();
    const std::uint64_t row_bytes = std::uint64_t(width) * 3;
    DecodedImage image;
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    image.channels = 3;
    image.sample = SampleType::U8;
    image.data.resize(total.value());
    if (tjDecompress2(handle.get(), bytes.data(), static_cast<unsigned long>(bytes.size()),
                      image.data.data(), width, static_cast<int>(row_bytes), height, TJPF_RGB,
                      TJFLAG_STOPONWARNING) != 0) {
        return turbojpeg_failure(handle.get());
    }
    return image;
}

}  // namespace pixmoor
