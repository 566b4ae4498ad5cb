#pragma once
// The sizes an output may be asked for: the longer edge, the width, the height, a share of each
// edge, inside a box, or filling a box with the excess cut off. What each gives for an image: the
// output's dimensions and the part of the image it is made from.

#include <cstdint>
#include <string>
#include <tuple>

#include "processing/image.hpp"

namespace pixmoor {

enum class SizeMode : std::uint8_t { LongEdge, Width, Height, Percent, Fit, Fill };

struct OutputSize {
    SizeMode mode = SizeMode::LongEdge;
    std::uint32_t first = 0;   // the long edge, width or height in pixels, the percentage, or a box's width
    std::uint32_t second = 0;  // a box's height

    constexpr OutputSize() = default;
    // A size for the longer edge, as every size was before the other modes.
    constexpr OutputSize(std::uint32_t long_edge) : first(long_edge) {}  // NOLINT(google-explicit-constructor)
    constexpr OutputSize(SizeMode size_mode, std::uint32_t first_value, std::uint32_t second_value = 0)
        : mode(size_mode), first(first_value), second(second_value) {}

    bool operator==(const OutputSize&) const = default;
    // Any strict order, for maps keyed by size.
    bool operator<(const OutputSize& other) const {
        return std::tie(mode, first, second) < std::tie(other.mode, other.first, other.second);
    }
};

// The size as folder names carry it after the format label: "1920px", "w1200", "h800",
// "1600x900", "1080x1080_crop", "50pct".
std::string size_label(const OutputSize& size);

// The size as the {size} placeholder gives it: the label without "px" for a long edge ("1920").
std::string size_name_text(const OutputSize& size);

// Orders sizes largest first before the image is known: by the longer, then the shorter number.
bool larger_first(const OutputSize& a, const OutputSize& b);

// The output's dimensions for an image of `full` size as its pixels are stored, never larger than
// the image: each edge scaled by one factor, rounded half away from zero, never 0. `transposed`:
// the image displays turned a quarter (its stored width is the height seen), and the size holds
// for the image as seen. A fill box larger than the image in either edge is cut to the box's
// proportions at the image's own scale.
Dimensions output_dimensions(Dimensions full, const OutputSize& size, bool transposed);

// The part of `pixels` (the image of `full` size, possibly shrunk by its decoder) an output is made
// from: the whole image, but for a fill, the centred window of the box's proportions.
PixelWindow source_window(Dimensions full, Dimensions pixels, const OutputSize& size, bool transposed);

// The longest edge a decode may shrink an image of `full` size to and still leave `margin` times
// the output's pixels in the window it is made from.
std::uint64_t decode_long_edge_needed(Dimensions full, const OutputSize& size, bool transposed, std::uint64_t margin);

}  // namespace pixmoor
