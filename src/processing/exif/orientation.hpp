#pragma once
// The EXIF Orientation tag: how a photo's stored pixels must be turned to display upright.

#include <cstdint>
#include <span>

#include "base/buffer.hpp"
#include "processing/turn_upright.hpp"

namespace pixmoor {

// The Orientation (0x0112) of an EXIF segment's IFD0 when it is one SHORT of value 2 to 8;
// AsStored for every other value, type or count, a missing tag, or bytes that are not an EXIF
// segment.
Orientation read_exif_orientation(std::span<const std::uint8_t> segment);

// The segment with IFD0's Orientation set to 1, written over the old value in place so that no
// length or offset changes: for pixels that a decoder has already turned upright. The tag is
// rewritten where read_exif_orientation would read it (one SHORT); anything else comes back
// unchanged.
Bytes with_upright_orientation(std::span<const std::uint8_t> segment);

}  // namespace pixmoor
