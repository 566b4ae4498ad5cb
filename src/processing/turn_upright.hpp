#pragma once
// Turning stored pixels upright, for outputs that will not carry the input's orientation
// themselves.

#include <cstdint>

#include "processing/image.hpp"

namespace pixmoor {

// The eight orientations, numbered as EXIF numbers them: how the stored pixels must be turned
// to display upright.
enum class Orientation : std::uint8_t {
    AsStored = 1,
    MirrorHorizontal = 2,
    Rotate180 = 3,
    MirrorVertical = 4,
    Transpose = 5,        // mirrored along the top-left to bottom-right diagonal
    RotateClockwise = 6,  // stored lying on its left side
    Transverse = 7,       // mirrored along the top-right to bottom-left diagonal
    RotateCounterClockwise = 8,
};

// Orientations 5 to 8 display the stored rows as columns: width and height swap.
constexpr bool swaps_axes(Orientation orientation) { return static_cast<int>(orientation) >= 5; }

// The size the image displays at under the orientation.
constexpr Dimensions upright_dimensions(Dimensions stored, Orientation orientation) {
    return swaps_axes(orientation) ? Dimensions{stored.height, stored.width} : stored;
}

// The image as it displays under the orientation.
Rgb8Image turn_upright(Rgb8Image&& image, Orientation orientation);

}  // namespace pixmoor
