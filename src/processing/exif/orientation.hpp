#pragma once
// Turning stored pixels upright from an EXIF Orientation tag, for outputs that will not carry
// the tag themselves.

#include <cstdint>
#include <span>

#include "processing/image.hpp"

namespace pixmoor {

// The EXIF values: how the stored pixels must be turned to display upright.
enum class ExifOrientation : std::uint8_t {
    AsStored = 1,
    MirrorHorizontal = 2,
    Rotate180 = 3,
    MirrorVertical = 4,
    Transpose = 5,        // mirrored along the top-left to bottom-right diagonal
    RotateClockwise = 6,  // stored lying on its left side
    Transverse = 7,       // mirrored along the top-right to bottom-left diagonal
    RotateCounterClockwise = 8,
};

// The Orientation (0x0112) of an EXIF segment's IFD0 when it is one SHORT of value 2 to 8;
// AsStored for every other value, type or count, a missing tag, or bytes that are not an EXIF
// segment.
ExifOrientation read_exif_orientation(std::span<const std::uint8_t> segment);

// Orientations 5 to 8 display the stored rows as columns: width and height swap.
constexpr bool swaps_axes(ExifOrientation orientation) { return static_cast<int>(orientation) >= 5; }

// The image as it displays under the orientation.
Rgb8Image turn_upright(Rgb8Image&& image, ExifOrientation orientation);

}  // namespace pixmoor
