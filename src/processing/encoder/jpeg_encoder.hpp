#pragma once

#include <cstdint>

#include "base/buffer.hpp"
#include "base/result.hpp"
#include "processing/encoder/encoder_options.hpp"
#include "processing/image.hpp"

namespace pixmoor {

// One complete JPEG file (baseline, or progressive when asked) from packed RGB8.
// Quality must be 1..100.
Result<Bytes> encode_jpeg(const Rgb8Image& image, std::uint8_t quality, const JpegOptions& options);

}  // namespace pixmoor
