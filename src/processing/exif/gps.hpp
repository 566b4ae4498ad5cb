#pragma once
// Removing the location from an EXIF segment without moving anything else in it.

#include <cstdint>
#include <span>

#include "base/buffer.hpp"

namespace pixmoor {

// The segment with its GPS directory and that directory's out-of-line values overwritten with
// zero bytes and IFD0's GPSInfo (0x8825) value set to 0. The length and every other byte stay,
// so every other offset stays valid. A segment without a GPSInfo entry, or one that is not an
// EXIF segment, comes back unchanged.
Bytes remove_gps_info(std::span<const std::uint8_t> segment);

}  // namespace pixmoor
