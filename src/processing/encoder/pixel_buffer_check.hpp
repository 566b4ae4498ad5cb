#pragma once

#include <cstdint>

#include "processing/image.hpp"

namespace pixmoor {

// True when the image's buffer holds at least width * 3 * height bytes and that product does
// not overflow 64 bits. Every encoder checks this before touching the pixels.
inline bool holds_rgb8_pixels(const Rgb8Image& image) {
    const std::uint64_t row = std::uint64_t{image.width} * 3;
    if (image.height != 0 && row > UINT64_MAX / image.height) return false;
    return image.pixels.size() >= row * image.height;
}

}  // namespace pixmoor
