#pragma once

#include <cstdint>

#include "base/buffer.hpp"
#include "base/result.hpp"
#include "processing/encoder/encoder_options.hpp"
#include "processing/image.hpp"

namespace pixmoor {

// The AV1 quantizer index (0 best .. 255 worst) for a quality of 1..100; it never rises as the
// quality rises and falls more steeply from quality 82 upwards.
int avif_quantizer_for_quality(std::uint8_t quality);

// libavif takes quantizers on the 0..63 scale that AV1 encoders expose, whose step s stands for
// quantizer index 4s (249 and 255 for the last two steps); this is the step nearest to an index.
int libavif_quantizer_step(int quantizer_index);

// One complete AVIF file from packed RGB8: 10-bit 4:2:0 YCbCr, full range, BT.601 matrix, sRGB
// transfer, BT.709 primaries. Quality and speed outside 1..100 and 1..10 are clamped.
Result<Bytes> encode_avif(const Rgb8Image& image, std::uint8_t quality, const AvifOptions& options);

}  // namespace pixmoor
