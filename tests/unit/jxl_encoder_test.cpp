/*
 * Checks how a quality becomes a JPEG XL distance, and the error texts for a bad pixel buffer and
 * for a JPEG that cannot be recompressed.
 */
#include "processing/encoder/jxl_encoder.hpp"

#include <gtest/gtest.h>

namespace pixmoor {
namespace {

// The reference encoder's own mapping, at its pieces' ends and inside them.
TEST(JxlEncoder, DistanceFromQuality) {
    const std::pair<int, float> rows[] = {
        {100, 0.0f}, {99, 0.19f}, {90, 1.0f}, {85, 1.45f}, {50, 4.6f}, {30, 6.4f}, {20, 7.4f}, {10, 12.65f}, {1, 25.0f},
    };
    for (auto [quality, distance] : rows) {
        EXPECT_NEAR(jxl_distance_for_quality(static_cast<std::uint8_t>(quality)), distance, 1e-4f) << quality;
    }
    // A higher quality may never give a larger distance; equal neighbours are allowed.
    for (int quality = 2; quality <= 100; ++quality) {
        EXPECT_LE(jxl_distance_for_quality(quality), jxl_distance_for_quality(quality - 1)) << quality;
    }
}

TEST(JxlEncoder, Failures) {
    // 4 x 4 in RGB needs 48 bytes, not 10.
    Rgb8Image short_buffer{4, 4, PixelBuffer(10)};
    auto encoded = encode_jxl(short_buffer, 85, {});
    ASSERT_FALSE(encoded.ok());
    EXPECT_EQ(encoded.error(), "JXL: RgbImage 生成失敗");

    // Only the start and end markers of a JPEG, with no frame between them.
    const Bytes not_a_jpeg = {0xFF, 0xD8, 0xFF, 0xD9};
    auto recompressed = recompress_jpeg_as_jxl(not_a_jpeg, {});
    ASSERT_FALSE(recompressed.ok());
    EXPECT_EQ(recompressed.error(), "libjxl encode: JPEG: the input is not valid");
}

}  // namespace
}  // namespace pixmoor
