#pragma once

#include <cstdint>

#include "base/result.hpp"
#include "processing/image.hpp"
#include "processing/resample.hpp"

namespace pixmoor {

// Converts a decoded image to packed RGB8 and shrinks it so its longer edge is long_edge;
// an image whose longer edge is not above long_edge keeps its size.
Result<Rgb8Image> resample_to_long_edge(DecodedImage&& source, std::uint32_t long_edge, ResampleFilter filter);

}  // namespace pixmoor
