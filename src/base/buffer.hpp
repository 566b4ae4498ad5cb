#pragma once
// Byte buffers for whole files and encoded outputs. A file is read into a buffer that is not
// zero-filled first: read() writes every byte before anything reads it, and the fill cost more
// than the read. Pixel buffers, with their block policy, are platform/pixel_buffer.hpp.

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace pixmoor {

// The standard allocator, except that a new element is default-initialised: for bytes, left as
// they are until written.
template <class T>
struct NoFillAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = NoFillAllocator<U>;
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

using Bytes = std::vector<std::uint8_t>;
// A whole file as read.
using FileBytes = std::vector<std::uint8_t, NoFillAllocator<std::uint8_t>>;

}  // namespace pixmoor
