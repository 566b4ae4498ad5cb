#pragma once

#include <cstdint>
#include <span>

#include "base/buffer.hpp"
#include "base/result.hpp"
#include "processing/encoder/encoder_options.hpp"
#include "processing/image.hpp"

namespace pixmoor {

// The Butteraugli distance for a quality of 1..100, as the reference encoder maps its own
// quality: 0.1 + (100 - q) * 0.09 from 30 up (90 -> 1.0, 50 -> 4.6), 6.4 + 2.5^((30 - q) / 5) / 6.25
// below (20 -> 7.4, 10 -> 12.65), capped at libjxl's largest, 25; 100 is 0, lossless.
float jxl_distance_for_quality(std::uint8_t quality);

// One bare JPEG XL codestream from packed RGB8 in sRGB: lossy (XYB) at the quality's distance,
// or lossless, pixel for pixel, with options.lossless or at quality 100. Quality and effort
// outside 1..100 and 1..9 are clamped. libjxl works on the calling thread only.
Result<Bytes> encode_jxl(const Rgb8Image& image, std::uint8_t quality, const JxlOptions& options);

// A JPEG file carried into JPEG XL from its DCT coefficients, in a container that keeps what
// rebuilds the file byte for byte; its EXIF and XMP travel as boxes. Fails with libjxl's reason
// where it cannot (CMYK, markers it does not keep, a damaged file).
Result<Bytes> recompress_jpeg_as_jxl(std::span<const std::uint8_t> jpeg, const JxlOptions& options);

}  // namespace pixmoor
