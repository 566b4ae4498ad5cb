#include "platform/pixel_buffer.hpp"

#include <gtest/gtest.h>

namespace pixmoor {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// A large buffer freed while a batch runs is written again by the next image of about its size,
// never handed to one less than half its size, and goes back to the system when the batch ends.
TEST(PixelBuffers, LargeBlocksAreKeptForTheNextImageOfAboutTheirSize) {
    platform::release_kept_blocks();
    const std::uint8_t* freed = nullptr;
    {
        PixelBuffer image(40 * kMiB);
        image.back() = 7;
        freed = image.data();
    }
    {
        PixelBuffer much_smaller(12 * kMiB);
        EXPECT_NE(much_smaller.data(), freed);
    }
    PixelBuffer next(30 * kMiB);
    EXPECT_EQ(next.data(), freed);
    next.back() = 1;

    PixelBuffer larger(50 * kMiB);
    EXPECT_NE(larger.data(), freed) << "a block is never smaller than asked";

    // Kept blocks go back with the unsized delete they came from (the sanitizer build checks).
    larger = PixelBuffer();
    platform::release_kept_blocks();
}

}  // namespace
}  // namespace pixmoor
