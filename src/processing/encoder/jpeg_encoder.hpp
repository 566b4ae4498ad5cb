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

// The same from 4:2:0 planes, which the file stores as they are: the options' chroma subsampling
// is not asked, the planes' is 4:2:0.
Result<Bytes> encode_jpeg(const Ycc420Image& image, std::uint8_t quality, const JpegOptions& options);

}  // namespace pixmoor
