#pragma once

#include <cstdint>

#include "base/result.hpp"
#include "processing/exif/orientation.hpp"
#include "processing/image.hpp"
#include "processing/resample.hpp"

namespace pixmoor {

// Converts a decoded image to packed RGB8 and turns it as the orientation says; turning comes
// before any resampling so that the long edge is measured on the upright image.
Result<Rgb8Image> to_upright_rgb8(DecodedImage&& source, ExifOrientation orientation);

// to_upright_rgb8, then shrinks the image so its longer edge is long_edge; an image whose
// longer edge is not above long_edge keeps its size.
Result<Rgb8Image> resample_to_long_edge(DecodedImage&& source, std::uint32_t long_edge, ResampleFilter filter,
                                        ExifOrientation orientation);

// The same for a source decoded at a reduced size: the output size is computed from the size the
// file stores (stored, as stored, before turning), so it is exactly the size a full decode gives.
Result<Rgb8Image> resample_to_long_edge(DecodedImage&& source, Dimensions stored, std::uint32_t long_edge,
                                        ResampleFilter filter, ExifOrientation orientation);

}  // namespace pixmoor
