#pragma once

#include <cstdint>
#include <span>

#include "base/buffer.hpp"

namespace pixmoor {

// The encoded JPEG with the segment placed right after its APP0 segment when APP0 directly
// follows the start-of-image marker, otherwise right after the start-of-image marker. Neither
// input is checked further; under two bytes of JPEG come back unchanged.
Bytes insert_exif_segment(std::span<const std::uint8_t> jpeg, std::span<const std::uint8_t> segment);

}  // namespace pixmoor
