#pragma once
// The size limit: the highest quality whose file fits.

#include <cstdint>
#include <functional>

#include "base/buffer.hpp"
#include "base/result.hpp"

namespace pixmoor {

using EncodeAtQuality = std::function<Result<Bytes>(std::uint8_t quality)>;

// The file of the highest quality in 1..100 whose size is at most max_bytes, found by bisection
// in at most 7 encodes. When even quality 1 does not fit, its file is the answer. The first
// failed encode is the answer's failure.
Result<Bytes> encode_within_size(const EncodeAtQuality& encode_at, std::uint64_t max_bytes);

}  // namespace pixmoor
