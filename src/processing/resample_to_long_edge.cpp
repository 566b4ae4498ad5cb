/*
 * Resamples a decoded image to a size derived from the full dimensions.
 */
#include "processing/resample_to_long_edge.hpp"

namespace pixmoor {

Rgb8Image resample_to_long_edge(Rgb8Image&& image, Dimensions full_size, std::uint32_t long_edge,
                                ResampleFilter filter) {
    const Dimensions target = target_dimensions(full_size.width, full_size.height, long_edge);
    // Tests the decoded size, not full_size, so a reduced decode already at the target skips
    // filtering.
    if (target.width == image.width && target.height == image.height) return std::move(image);
    return resize_rgb8(image, target.width, target.height, filter);
}

}  // namespace pixmoor
