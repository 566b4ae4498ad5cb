#pragma once
// The vector kernels that turn rows of YCbCr planes into RGB pixels (ycc_kernels_hwy.cpp), built
// for the same instruction sets as the resampling kernels and switched with them.

#include <cstddef>
#include <cstdint>

namespace pixmoor::detail {

// One row of `width` YCbCr pixels from a row of each plane, packed Y, Cb, Cr: with chroma_step 2
// chroma sample i serves pixels 2i and 2i + 1, with 1 pixel i.
void interleave_ycc_row(const std::uint8_t* luma, const std::uint8_t* cb, const std::uint8_t* cr,
                        std::uint32_t chroma_step, std::uint8_t* out, std::uint32_t width);

// `pixels` packed YCbCr pixels turned into RGB in place with libjpeg's fixed-point JFIF equations.
void ycc_to_rgb_row(std::uint8_t* pixels, std::size_t count);

}  // namespace pixmoor::detail
