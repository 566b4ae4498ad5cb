#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include "platform/memory.hpp"

namespace pixmoor::platform {
namespace {

// As many as a full worker pool frees between two of its images.
constexpr std::size_t kMostKeptBlocks = 8;

// Under AddressSanitizer, blocks come from the sanitizer's allocator: the C library's heaps are
// never set up, and trimming or tuning them from two batches at once crashed in its set-up.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLibraryAllocator = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kLibraryAllocator = false;
#else
constexpr bool kLibraryAllocator = true;
#endif
#else
constexpr bool kLibraryAllocator = true;
#endif

struct KeptBlock {
    void* data;
    std::size_t bytes;
};

struct LargeBlocks {
    std::mutex mutex;
    std::vector<KeptBlock> kept;
    std::size_t kept_bytes = 0;
    std::size_t in_use_bytes = 0;
};

LargeBlocks& large_blocks() {
    static auto* blocks = new LargeBlocks();  // never destroyed: blocks may be freed during exit
    return *blocks;
}

// Gives the advice for the pages of `page` bytes lying wholly inside [data, data + bytes), so that
// no memory beyond the range is touched.
void advise_whole_pages(void* data, std::size_t bytes, std::uintptr_t page, int advice) {
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + page - 1) & ~(page - 1);
    const std::uintptr_t last = (start + bytes) & ~(page - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, advice);
}

}  // namespace

void advise_huge_pages(void* data, std::size_t bytes) {
    advise_whole_pages(data, bytes, std::uintptr_t{2} << 20, MADV_HUGEPAGE);
}

void map_pages_now(void* data, std::size_t bytes) {
    // Systems older than 5.14 refuse the advice: the pages then fault in as they are written.
    advise_whole_pages(data, bytes, static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE)), MADV_POPULATE_WRITE);
}

void* take_large_block(std::size_t bytes) {
    LargeBlocks& blocks = large_blocks();
    std::vector<void*> freed;
    {
        std::lock_guard lock(blocks.mutex);
        auto best = blocks.kept.end();
        for (auto block = blocks.kept.begin(); block != blocks.kept.end(); ++block) {
            if (block->bytes < bytes || block->bytes / 2 > bytes) continue;
            if (best == blocks.kept.end() || block->bytes < best->bytes) best = block;
        }
        if (best != blocks.kept.end()) {
            void* data = best->data;
            blocks.kept_bytes -= best->bytes;
            blocks.in_use_bytes += best->bytes;
            blocks.kept.erase(best);
            return data;
        }
        // None fits: the largest kept ones go first, until the fresh block fits beside the rest.
        std::sort(blocks.kept.begin(), blocks.kept.end(),
                  [](const KeptBlock& a, const KeptBlock& b) { return a.bytes < b.bytes; });
        while (!blocks.kept.empty() && blocks.in_use_bytes + blocks.kept_bytes + bytes > kMostHeldBytes) {
            freed.push_back(blocks.kept.back().data);
            blocks.kept_bytes -= blocks.kept.back().bytes;
            blocks.kept.pop_back();
        }
        // Counted before it exists, so that a block made at the same moment on another thread
        // sees it.
        blocks.in_use_bytes += bytes;
    }
    for (void* data : freed) ::operator delete(data);
    void* fresh = nullptr;
    try {
        fresh = ::operator new(bytes);
    } catch (...) {
        std::lock_guard lock(blocks.mutex);
        blocks.in_use_bytes -= bytes;
        throw;
    }
    const std::size_t usable = ::malloc_usable_size(fresh);
    {
        std::lock_guard lock(blocks.mutex);
        blocks.in_use_bytes += usable - bytes;
    }
    advise_huge_pages(fresh, bytes);
    map_pages_now(fresh, bytes);
    return fresh;
}

void return_large_block(void* data) noexcept {
    const std::size_t bytes = ::malloc_usable_size(data);
    {
        LargeBlocks& blocks = large_blocks();
        std::lock_guard lock(blocks.mutex);
        blocks.in_use_bytes -= bytes;
        // Kept, the block still counts: the process holds what it held before.
        if (blocks.kept.size() < kMostKeptBlocks && blocks.in_use_bytes + blocks.kept_bytes + bytes <= kMostHeldBytes) {
            blocks.kept.push_back({data, bytes});
            blocks.kept_bytes += bytes;
            return;
        }
    }
    ::operator delete(data);
}

LargeBlockBytes large_block_bytes() {
    LargeBlocks& blocks = large_blocks();
    std::lock_guard lock(blocks.mutex);
    return {blocks.in_use_bytes, blocks.kept_bytes};
}

void release_kept_blocks() {
    std::vector<KeptBlock> kept;
    {
        LargeBlocks& blocks = large_blocks();
        std::lock_guard lock(blocks.mutex);
        kept.swap(blocks.kept);
        blocks.kept_bytes = 0;
    }
    for (const KeptBlock& block : kept) ::operator delete(block.data);
    if (kLibraryAllocator) ::malloc_trim(0);
}

void serve_blocks_from_reused_pages() {
    // The most the library accepts; larger blocks are mapped and unmapped as before. A heap's free
    // top is kept up to twice that, as the library's own rule would: trimmed at every free, the
    // pages of thousands of small files were cleared again for each.
    constexpr int kHeapBlockBytes = 32 << 20;
    if (!kLibraryAllocator) return;
    ::mallopt(M_MMAP_THRESHOLD, kHeapBlockBytes);
    ::mallopt(M_TRIM_THRESHOLD, 2 * kHeapBlockBytes);
}

}  // namespace pixmoor::platform
