// The GIF reader (first frame, frames after it counted), and conversion to 8-bit RGB.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "processing/decode/decode.hpp"
#include "processing/pixel_convert.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto decoded = pixmoor::decode_gif(std::span<const std::uint8_t>(data, size));
    if (!decoded) {
        if (decoded.error().empty()) std::abort();
        return 0;
    }
    if (decoded->frames == 0) std::abort();
    const auto rgb = pixmoor::to_rgb8(std::move(decoded->image));
    if (rgb && rgb->pixels.size() != std::size_t(rgb->width) * rgb->height * 3) std::abort();
    return 0;
}
