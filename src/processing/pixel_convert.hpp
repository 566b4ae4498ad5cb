#pragma once
// Any decoded layout to packed 8-bit RGB, the one layout resampling and the encoders work on.
// Error texts: "Image conversion: source buffer too small",
//              "Image conversion: unsupported channel count {n}".

#include "base/result.hpp"
#include "processing/image.hpp"

namespace pixmoor {

// Grey is copied into all three channels; 16-bit samples become round(v * 255 / 65535); float
// samples are clamped to 0..1 and scaled; pixels with alpha are composited over white
// (straight alpha). An image already RGB8 is moved over without copying; any other is converted
// in its own buffer when that has room for the result (see allocate_decoded_image).
Result<Rgb8Image> to_rgb8(DecodedImage&& image);

}  // namespace pixmoor
