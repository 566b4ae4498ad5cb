// The general decoder's entry: format sniffing, decoding, conversion to 8-bit RGB; and the
// TurboJPEG path that files named .jpg take first.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "processing/decode.hpp"
#include "processing/pixel_convert.hpp"

namespace {

void check_rgb8(pixmoor::Result<pixmoor::DecodedImage> decoded) {
    if (!decoded) {
        if (decoded.error().empty()) std::abort();
        return;
    }
    if (decoded->width == 0 || decoded->height == 0) std::abort();
    const auto rgb = pixmoor::to_rgb8(std::move(decoded).value());
    if (!rgb) return;
    if (rgb->pixels.size() != std::size_t(rgb->width) * rgb->height * 3) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    check_rgb8(pixmoor::decode_image(bytes));
    check_rgb8(pixmoor::decode_jpeg_rgb(bytes));
    return 0;
}
