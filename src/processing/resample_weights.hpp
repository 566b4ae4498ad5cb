#pragma once
// The weight tables of the resampler: the filters, the fixed-point tables made from them for one
// axis, laid out as the pass that reads them takes them, and the tables kept for the next files.
// Shared by the RGB resize (resample.cpp) and the YCbCr one (resample_ycc.cpp).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "processing/resample.hpp"
#include "processing/resample_hwy.hpp"

namespace pixmoor::resampling {

// 14 fraction bits: a weight of 1.0 still fits int16, which the pairwise multiply-add of the
// kernels needs; the sum of a row of weights is made exactly 1.0, so flat areas stay flat.
constexpr int kWeightBits = 14;
constexpr std::int32_t kWeightOne = 1 << kWeightBits;

// The horizontal kernel consumes four taps per load, the vertical one two rows per step.
constexpr std::uint32_t kHorizontalTapStep = detail::kHorizontalTapsPerGroup;
constexpr std::uint32_t kVerticalTapStep = 2;
constexpr std::uint32_t kPlaneTapStep = detail::kPlaneTapsPerGroup;
constexpr std::size_t kHorizontalOverreadBytes = 4;
constexpr std::size_t kBytesPerPixel = 3;

// The points a filter is weighed at for one output sample: source samples first, first + 1, ...
// at their distance from the output sample's centre, in units of the stretched kernel.
struct TapPoints {
    std::uint32_t first;
    double center;
    double stretch;

    double at(std::uint32_t k) const { return (first + k - center + 0.5) / stretch; }
};

// A filter's support and its weights at count points: out[k] = weight(points.at(k)).
struct Kernel {
    double support;
    void (*weights)(const TapPoints& points, std::uint32_t count, double* out);
};

Kernel kernel_of(ResampleFilter filter);

// The weights of one axis: output i covers count[i] source samples from first[i] on; its
// weights sit at weights[i * taps], zero-padded to `taps`.
struct AxisWeights {
    std::uint32_t taps = 0;
    std::uint32_t widest = 0;  // largest count
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> count;
    std::vector<std::int16_t> weights;
};

// The most source samples one output sample can cover, shrinking by `scale` (source samples per
// output sample) or by in_size / out_size.
double max_window(double scale, const Kernel& kernel);
double max_window(std::uint32_t in_size, std::uint32_t out_size, const Kernel& kernel);

// What a table for an axis allocates while it is made, at most: first and count per output, the
// packed windows, the weight table and one window of raw weights.
double axis_weights_bytes(std::uint32_t in_size, std::uint32_t out_size, const Kernel& kernel, std::uint32_t tap_step);

// The pass that reads a table, which sets the taps a window is padded to and how the weights are
// laid out: by output for the vertical pass, in groups for the horizontal kernels.
enum class WeightReader { Vertical, PixelKernel, PlaneKernel };

using SharedWeights = std::shared_ptr<const AxisWeights>;

// The weights of an axis as `reader` takes them, from the recent tables when one was made already.
// `scale`: source samples per output sample, in_size / out_size unless the source samples sit
// sparser than the output's grid (a subsampled plane): output sample i's centre maps to source
// position (i + 0.5) * scale, source sample k's centre being at k + 0.5.
SharedWeights axis_weights(std::uint32_t in_size, std::uint32_t out_size, const Kernel& kernel, WeightReader reader,
                           double scale);
SharedWeights axis_weights(std::uint32_t in_size, std::uint32_t out_size, const Kernel& kernel, WeightReader reader);

// One past the last source sample the kernel weighs, padding taps included.
std::uint32_t furthest_tap(const AxisWeights& axis, std::uint32_t out_width);

// Points rows[k] at the source rows of output row y; padding taps (weight 0) repeat the first.
template <class RowAddress>
void gather_rows(const AxisWeights& axis, std::uint32_t y, std::vector<const std::uint8_t*>& rows,
                 RowAddress&& address) {
    const std::uint32_t first = axis.first[y];
    const std::uint32_t count = axis.count[y];
    for (std::uint32_t k = 0; k < axis.taps; ++k) rows[k] = address(first + (k < count ? k : 0));
}

}  // namespace pixmoor::resampling
