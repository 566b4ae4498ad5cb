#pragma once
// Byte buffers for pixels: allocated without zero-filling, because every byte is written
// before it is read and zeroing a 24 MP image costs more than resampling a row of it. Large
// ones ask for huge pages: the first write to each 4 KiB page is a fault, and for a 24 MP photo
// those faults took longer than decoding it.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/memory.hpp"

namespace pixmoor {

template <class T>
struct DefaultInitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };
    using std::allocator<T>::allocator;

    T* allocate(std::size_t n) {
        T* p = std::allocator<T>::allocate(n);
        if (n * sizeof(T) >= (std::size_t{4} << 20)) platform::advise_huge_pages(p, n * sizeof(T));
        return p;
    }

    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using PixelBuffer = std::vector<std::uint8_t, DefaultInitAllocator<std::uint8_t>>;
using Bytes = std::vector<std::uint8_t>;

}  // namespace pixmoor
