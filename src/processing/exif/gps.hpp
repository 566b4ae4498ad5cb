#pragma once
// Removing the location from an EXIF segment without moving anything else in it.

#include <cstdint>
#include <span>

#include "base/buffer.hpp"

namespace pixmoor {

// The segment with IFD0's GPSInfo (0x8825) entry removed: the entries after it move up one
// place (the next-directory offset with them), the count drops by one and the 12 bytes freed at
// the directory's end are zeroed; the GPS directory and its out-of-line values are overwritten
// with zero bytes. The length and every other byte stay, so every other offset stays valid and
// no directory points at offset 0. A segment without a GPSInfo entry, or one that is not an
// EXIF segment, comes back unchanged.
Bytes remove_gps_info(std::span<const std::uint8_t> segment);

}  // namespace pixmoor
