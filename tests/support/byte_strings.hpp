#pragma once
// Building test inputs byte by byte: text as bytes, and parts joined in order.

#include <initializer_list>
#include <string_view>

#include "base/buffer.hpp"

namespace pixmoor {

inline Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

}  // namespace pixmoor
