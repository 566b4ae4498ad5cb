#pragma once
// The vector kernels of the two resampling passes (resample_hwy.cpp), each compiled for several
// instruction sets and chosen for the running processor on first use.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pixmoor {

namespace detail {
// Both kernels take fixed-point weights with `weight_bits` fraction bits and round each
// sample to 8 bits, clamped to 0..255.

// One row of `out_width` pixels: output pixel x is the weighted sum of `taps` source pixels
// from first[x] on. `taps` is a multiple of 4, and the weights come in groups of four pixels by
// four taps, so that one load gives a group's weights for four pixels: tap k of pixel x is
// weights[horizontal_weight_index(x, k, taps)], and the table is padded with zero weights to a
// whole group of pixels. The kernel reads four pixels per 16-byte load, so it may read up to 4
// bytes past pixel first[x] + taps - 1.
void resample_row_horizontal_rgb8(const std::uint8_t* source_row, std::uint8_t* out_row, std::uint32_t out_width,
                                  const std::uint32_t* first, const std::int16_t* weights, std::uint32_t taps,
                                  int weight_bits);

inline constexpr std::uint32_t kHorizontalPixelsPerGroup = 4;
inline constexpr std::uint32_t kHorizontalTapsPerGroup = 4;

// Where tap k of output x sits in a weight table laid out in groups of `Outputs` outputs by
// `GroupTaps` taps, the groups of one set of outputs one after another.
template <std::uint32_t Outputs, std::uint32_t GroupTaps>
constexpr std::size_t grouped_weight_index(std::uint32_t x, std::uint32_t k, std::uint32_t taps) {
    constexpr std::size_t group = std::size_t{Outputs} * GroupTaps;
    return (std::size_t{x / Outputs} * (taps / GroupTaps) + k / GroupTaps) * group +
           std::size_t{x % Outputs} * GroupTaps + k % GroupTaps;
}

constexpr std::size_t horizontal_weight_index(std::uint32_t x, std::uint32_t k, std::uint32_t taps) {
    return grouped_weight_index<kHorizontalPixelsPerGroup, kHorizontalTapsPerGroup>(x, k, taps);
}

// One output row of `bytes` samples: sample j is the weighted sum of rows[k][j] over the
// `taps` rows (an even number) with weights[k].
void resample_row_vertical_rgb8(const std::uint8_t* const* rows, const std::int16_t* weights, std::uint32_t taps,
                                std::uint8_t* out_row, std::size_t bytes, int weight_bits);

// One row of `out_width` samples of a single plane: output sample x is the weighted sum of `taps`
// samples from first[x] on. `taps` is a multiple of 8, and the weights come in groups of four
// samples by eight taps: tap k of sample x is weights[plane_weight_index(x, k, taps)], the table
// padded with zero weights to a whole group of samples. Reads nothing past sample first[x] + taps - 1.
void resample_row_horizontal_plane(const std::uint8_t* source_row, std::uint8_t* out_row, std::uint32_t out_width,
                                   const std::uint32_t* first, const std::int16_t* weights, std::uint32_t taps,
                                   int weight_bits);

inline constexpr std::uint32_t kPlaneSamplesPerGroup = 4;
inline constexpr std::uint32_t kPlaneTapsPerGroup = 8;

constexpr std::size_t plane_weight_index(std::uint32_t x, std::uint32_t k, std::uint32_t taps) {
    return grouped_weight_index<kPlaneSamplesPerGroup, kPlaneTapsPerGroup>(x, k, taps);
}

// The instruction sets the kernels are built for that this processor runs, best first, and the
// switch that makes every kernel use one of them ("" or an unknown name: the best), so tests can
// hold each set to the same results.
std::vector<std::string> kernel_sets_for_test();
void use_kernel_set_for_test(const std::string& name);
}  // namespace detail

}  // namespace pixmoor
