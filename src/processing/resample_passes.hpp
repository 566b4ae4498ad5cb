#pragma once
// The horizontal pass over packed pixels, which the RGB resize and the YCbCr resize to RGB share.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/buffer.hpp"
#include "processing/resample_weights.hpp"

namespace pixmoor::resampling {

// Runs the horizontal kernel over whole source rows. A row whose last tap group would read past
// what may be read from it is first copied into a padded row.
class HorizontalPass {
public:
    HorizontalPass(std::uint32_t source_width, std::uint32_t out_width, const Kernel& kernel)
        : out_width_(out_width),
          axis_(axis_weights(source_width, out_width, kernel, WeightReader::PixelKernel)),
          source_stride_(std::size_t(source_width) * kBytesPerPixel) {
        const std::uint32_t furthest = furthest_tap(*axis_, out_width);
        reach_ = std::size_t(furthest) * kBytesPerPixel + kHorizontalOverreadBytes;
    }

    // readable: the bytes from source_row on that may be read, the row's own included.
    void filter_row(const std::uint8_t* source_row, std::size_t readable, std::uint8_t* out_row) {
        if (reach_ > readable) {
            if (padded_row_.empty()) {
                padded_row_.resize(std::max(reach_, source_stride_));
                std::fill(padded_row_.begin() + static_cast<std::ptrdiff_t>(source_stride_), padded_row_.end(), 0);
            }
            std::memcpy(padded_row_.data(), source_row, source_stride_);
            source_row = padded_row_.data();
        }
        detail::resample_row_horizontal_rgb8(source_row, out_row, out_width_, axis_->first.data(),
                                             axis_->weights.data(), axis_->taps, kWeightBits);
    }

    // The bytes from a row's start the kernel reads.
    std::size_t reach() const { return reach_; }

private:
    std::uint32_t out_width_;
    SharedWeights axis_;
    std::size_t source_stride_;
    std::size_t reach_ = 0;
    PixelBuffer padded_row_;
};

}  // namespace pixmoor::resampling
