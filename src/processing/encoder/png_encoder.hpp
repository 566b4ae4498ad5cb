#pragma once

#include "base/buffer.hpp"
#include "base/result.hpp"
#include "processing/encoder/encoder_options.hpp"
#include "processing/image.hpp"

namespace pixmoor {

// The deflate level a PNG compression setting asks for: 0 is the fastest (1), 9 the smallest (9),
// every other value the library's balanced default (6).
int png_deflate_level(std::uint8_t compression);

// One complete PNG file from packed RGB8: truecolour, 8 bits, not interlaced, the filter chosen
// per row. No colour profile, no EXIF.
Result<Bytes> encode_png(const Rgb8Image& image, const PngOptions& options);

}  // namespace pixmoor
