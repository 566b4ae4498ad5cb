#pragma once

#include <cstdint>

#include "processing/image.hpp"
#include "processing/resample.hpp"

namespace pixmoor {

// Shrinks an upright image so that its longer edge is long_edge; an image whose longer edge is
// not above long_edge keeps its size. The output size is computed from full_size, the upright
// size the file stores: for an image decoded at a reduced size it is exactly the size a full
// decode gives.
Rgb8Image resample_to_long_edge(Rgb8Image&& image, Dimensions full_size, std::uint32_t long_edge,
                                ResampleFilter filter);

}  // namespace pixmoor
