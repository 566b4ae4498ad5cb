#pragma once
// Memory for large pixel buffers: huge-page advice, and blocks kept for the next image.

#include <cstddef>

namespace pixmoor::platform {

// Asks the system to back the huge pages lying wholly inside [data, data + bytes) with huge
// pages; no memory beyond the range is taken, and the system may decline.
void advise_huge_pages(void* data, std::size_t bytes);

// Maps every page lying wholly inside [data, data + bytes) now, in one call, instead of at the
// first write to each: under a hypervisor a page fault costs microseconds, and the first files of
// a batch fault in thousands of pages. Pages already mapped stay as they are, and so do the bytes.
void map_pages_now(void* data, std::size_t bytes);

// Large blocks (pixel buffers of several MiB) freed while a batch runs are kept, so that the next
// image of about the same size is written into memory already mapped: the first write to each
// page of a fresh block is a fault, and for a huge page a 2 MiB clear, which cost the batch as
// much as a tenth of its time.
//
// What is kept counts against one bound for the whole process, together with the large blocks
// in use: kMostHeldBytes. A block is kept only while both stay within it, and a fresh block is
// made only after the kept ones that would take them past it are freed. So the large blocks of
// the process never hold more than the bound, or more than those in use, whichever is larger:
// kept blocks never add to what the running jobs hold at their peak.
inline constexpr std::size_t kMostHeldBytes = std::size_t{512} << 20;

// A block of at least `bytes`: a kept one of at most twice that, else a fresh one (mapped now,
// with huge-page advice). Throws std::bad_alloc as ::operator new does.
void* take_large_block(std::size_t bytes);

// A block from take_large_block, no longer in use: kept for the next image, or freed.
void return_large_block(void* data) noexcept;

// What the large blocks hold now, in bytes.
struct LargeBlockBytes {
    std::size_t in_use = 0;
    std::size_t kept = 0;
};
LargeBlockBytes large_block_bytes();

// Frees every kept block, and gives the pages the C library holds free back to the system: once
// the last running batch has ended, memory goes back to the system.
void release_kept_blocks();

// The C library maps each block above its threshold (which follows the largest block freed)
// fresh from the system and unmaps it when freed, so the decoder's and encoder's working buffers
// of every file began as fresh pages, each first write a fault and a page clear: 7 % of a JPEG
// batch's CPU. Called when the first running batch starts: from then on blocks up to 32 MiB come
// from the library's heaps, whose freed pages the next file reuses.
void serve_blocks_from_reused_pages();

}  // namespace pixmoor::platform
