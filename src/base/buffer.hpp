#pragma once
// Byte buffers for pixels: allocated without zero-filling, because every byte is written
// before it is read and zeroing a 24 MP image costs more than resampling a row of it.

#include <cstdint>
#include <memory>
#include <vector>

namespace pixmoor {

template <class T>
struct DefaultInitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };
    using std::allocator<T>::allocator;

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
