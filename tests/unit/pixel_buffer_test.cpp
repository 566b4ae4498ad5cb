#include "platform/pixel_buffer.hpp"

#include <gtest/gtest.h>

#include <memory>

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

// Kept blocks count with those in use against one bound for the process: a fresh block that would
// pass it first frees the kept ones, and a block freed while more is in use is not kept. So what
// is kept never adds to what the running jobs hold at their peak.
TEST(PixelBuffers, KeptBlocksNeverTakeTheProcessPastItsBound) {
    platform::release_kept_blocks();
    auto first = std::make_unique<PixelBuffer>(200 * kMiB);
    auto second = std::make_unique<PixelBuffer>(200 * kMiB);
    first.reset();
    EXPECT_GE(platform::large_block_bytes().kept, 200 * kMiB) << "within the bound, kept";

    PixelBuffer larger(360 * kMiB);  // more than the kept block can serve
    const platform::LargeBlockBytes held = platform::large_block_bytes();
    EXPECT_EQ(held.kept, 0u);
    EXPECT_GE(held.in_use, 560 * kMiB);
    second.reset();
    EXPECT_EQ(platform::large_block_bytes().kept, 0u) << "freed while past the bound";

    larger = PixelBuffer();
    EXPECT_GE(platform::large_block_bytes().kept, 360 * kMiB);
    platform::release_kept_blocks();
    EXPECT_EQ(platform::large_block_bytes().kept, 0u);
}

}  // namespace
}  // namespace pixmoor
