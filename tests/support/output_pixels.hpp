#pragma once
// One output of a decoded image made the way a job makes it from the whole image: what the
// tests and benchmarks hold the other routes to.

#include <cstdint>
#include <optional>
#include <span>

#include "processing/output_pixels.hpp"

namespace pixmoor {

// upright_pixels, then resized_pixels from the upright image; without a long edge the image
// keeps its size. Turning comes before resampling so that the long edge is measured on the
// upright image.
inline Result<Rgb8Image> output_pixels(DecodedInput&& input, Orientation orientation,
                                       std::optional<std::uint32_t> long_edge, ResampleFilter filter,
                                       std::span<const std::uint8_t> colour_profile = {}) {
    const Dimensions full_size = upright_dimensions(input.stored, orientation);
    auto upright = upright_pixels(std::move(input), orientation, colour_profile);
    if (!upright || !long_edge) return upright;
    JobBudget budget;
    budget.hold(static_cast<double>(upright->pixels.size()));
    const Dimensions target = target_dimensions(full_size.width, full_size.height, *long_edge);
    auto resized = resized_pixels(*upright, full_size, {}, target, filter, budget);
    if (!resized) return resized.failure();
    if (!resized->has_value()) return upright;
    return std::move(**resized);
}

}  // namespace pixmoor
