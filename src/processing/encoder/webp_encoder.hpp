#pragma once

#include <cstdint>

#include "base/buffer.hpp"
#include "base/result.hpp"
#include "processing/encoder/encoder_options.hpp"
#include "processing/image.hpp"

namespace pixmoor {

// One complete WebP file from packed RGB8. Lossy mode uses quality (0..100, above 100 fails
// with libwebp's invalid-configuration code 4); lossless mode ignores it and decodes to exactly
// the input pixels. Images wider or taller than 16383 pixels fail with code 5.
Result<Bytes> encode_webp(const Rgb8Image& image, std::uint8_t quality, const WebpOptions& options);

}  // namespace pixmoor
