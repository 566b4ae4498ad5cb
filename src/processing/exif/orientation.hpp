#pragma once
// The EXIF Orientation tag: how a photo's stored pixels must be turned to display upright.

#include <cstdint>
#include <span>

#include "processing/turn_upright.hpp"

namespace pixmoor {

// The Orientation (0x0112) of an EXIF segment's IFD0 when it is one SHORT of value 2 to 8;
// AsStored for every other value, type or count, a missing tag, or bytes that are not an EXIF
// segment.
Orientation read_exif_orientation(std::span<const std::uint8_t> segment);

}  // namespace pixmoor
