#pragma once
// From a decoded input to the pixels an encoder takes: four steps, each in a file of its own.

#include <cstdint>
#include <optional>
#include <span>

#include "base/result.hpp"
#include "processing/input_format.hpp"
#include "processing/resample.hpp"
#include "processing/turn_upright.hpp"

namespace pixmoor {

// convert_to_srgb with the input's colour profile (empty when it has none), then to_rgb8, then
// turn_upright, then resample_to_long_edge with the size the file stores. Colours are converted
// before the samples are cut to 8 bits, so 16-bit inputs keep their precision through it;
// turning comes before resampling so that the long edge is measured on the upright image.
// Without a long edge the image keeps its size. A step whose buffers would take the job past its
// memory cap (kDecodeLimitBytes) fails with the "too large" text before it allocates them.
Result<Rgb8Image> output_pixels(DecodedInput&& input, Orientation orientation, std::optional<std::uint32_t> long_edge,
                                ResampleFilter filter, std::span<const std::uint8_t> colour_profile = {});

}  // namespace pixmoor
