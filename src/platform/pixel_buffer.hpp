#pragma once
// Pixel buffers: allocated without zero-filling, because every byte is written before it is read
// and zeroing a 24 MP image costs more than resampling a row of it. Large ones ask for huge pages:
// the first write to each 4 KiB page is a fault, and for a 24 MP photo those faults took longer
// than decoding it. Freed, they are kept for the next image while a batch runs, within one bound
// for the whole process (platform::take_large_block). Medium ones (the planes of an output) come
// from the C library's heaps with their pages mapped in one call.

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "base/buffer.hpp"
#include "platform/memory.hpp"

namespace pixmoor {

template <class T>
struct DefaultInitAllocator : NoFillAllocator<T> {
    static constexpr std::size_t kLargeBlockBytes = std::size_t{4} << 20;
    static constexpr std::size_t kMappedAheadBytes = std::size_t{256} << 10;

    template <class U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };
    using NoFillAllocator<T>::NoFillAllocator;

    T* allocate(std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kMappedAheadBytes) return std::allocator<T>::allocate(n);
        if (bytes < kLargeBlockBytes) {
            // From the C library's heaps: pages it has not used yet, or gave back, would fault in
            // one by one as the block is written.
            T* block = std::allocator<T>::allocate(n);
            platform::map_pages_now(block, bytes);
            return block;
        }
        if (n > std::allocator_traits<std::allocator<T>>::max_size(*this)) throw std::bad_array_new_length();
        return static_cast<T*>(platform::take_large_block(bytes));
    }

    void deallocate(T* p, std::size_t n) noexcept {
        if (n * sizeof(T) < kLargeBlockBytes) return std::allocator<T>::deallocate(p, n);
        platform::return_large_block(p);
    }
};

using PixelBuffer = std::vector<std::uint8_t, DefaultInitAllocator<std::uint8_t>>;

}  // namespace pixmoor
