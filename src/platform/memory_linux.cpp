#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include "platform/memory.hpp"

namespace pixmoor::platform {
namespace {

// As many as a full worker pool frees between two of its images, and no more than a decode's cap
// of each.
constexpr std::size_t kMostKeptBlocks = 8;
constexpr std::size_t kMostKeptBytes = std::size_t{1} << 30;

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

struct KeptBlocks {
    std::mutex mutex;
    std::vector<KeptBlock> blocks;
    std::size_t bytes = 0;
};

KeptBlocks& kept_blocks() {
    static auto* kept = new KeptBlocks();  // never destroyed: blocks may be freed during exit
    return *kept;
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

void* reuse_kept_block(std::size_t bytes) {
    KeptBlocks& kept = kept_blocks();
    std::lock_guard lock(kept.mutex);
    auto best = kept.blocks.end();
    for (auto block = kept.blocks.begin(); block != kept.blocks.end(); ++block) {
        if (block->bytes < bytes || block->bytes / 2 > bytes) continue;
        if (best == kept.blocks.end() || block->bytes < best->bytes) best = block;
    }
    if (best == kept.blocks.end()) return nullptr;
    void* data = best->data;
    kept.bytes -= best->bytes;
    kept.blocks.erase(best);
    return data;
}

bool keep_block(void* data) {
    const std::size_t bytes = ::malloc_usable_size(data);
    KeptBlocks& kept = kept_blocks();
    std::lock_guard lock(kept.mutex);
    if (kept.blocks.size() >= kMostKeptBlocks || kept.bytes + bytes > kMostKeptBytes) return false;
    kept.blocks.push_back({data, bytes});
    kept.bytes += bytes;
    return true;
}

void release_kept_blocks() {
    std::vector<KeptBlock> blocks;
    {
        KeptBlocks& kept = kept_blocks();
        std::lock_guard lock(kept.mutex);
        blocks.swap(kept.blocks);
        kept.bytes = 0;
    }
    for (const KeptBlock& block : blocks) ::operator delete(block.data);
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
