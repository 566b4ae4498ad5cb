#include "commands/resize/batch_resources.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "platform/memory.hpp"
#include "platform/pixel_buffer.hpp"

namespace pixmoor {
namespace {

constexpr std::size_t kBlockBytes = std::size_t{40} << 20;

void free_a_large_block() {
    PixelBuffer image(kBlockBytes);
    image.back() = 1;
}

bool a_block_is_kept() { return platform::large_block_bytes().kept >= kBlockBytes; }

// Two batches at once: the one that ends first leaves the other's kept blocks in place; the last
// one to end frees them.
TEST(BatchResources, FreedWhenTheLastRunningBatchEnds) {
    platform::release_kept_blocks();
    auto first = std::make_unique<BatchResources>();
    auto second = std::make_unique<BatchResources>();
    free_a_large_block();
    ASSERT_TRUE(a_block_is_kept());

    first.reset();
    EXPECT_TRUE(a_block_is_kept()) << "a batch still runs";
    second.reset();
    EXPECT_FALSE(a_block_is_kept());

    // A batch started afterwards keeps blocks again.
    const BatchResources third;
    free_a_large_block();
    EXPECT_TRUE(a_block_is_kept());
    platform::release_kept_blocks();
}

}  // namespace
}  // namespace pixmoor
