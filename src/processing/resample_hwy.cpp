// Vector kernels of the two resampling passes, compiled for every instruction set Highway
// attains and chosen at run time (at the end of the file), for these and the YCbCr kernels
// (ycc_kernels_hwy.cpp) alike. Weights are int16 fixed point, sums int32 from pairwise
// multiply-adds, so the results are exact integers whatever the vector width.

// Highway's debug checks, which sanitizer builds would turn on, report through its shared library,
// which is not linked (see the end of the file).
#ifndef HWY_IS_DEBUG_BUILD
#define HWY_IS_DEBUG_BUILD 0
#endif

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "processing/resample_hwy.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cpuid.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "processing/kernel_sets.hpp"
#include "processing/resample_hwy.hpp"

HWY_BEFORE_NAMESPACE();
namespace pixmoor {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

std::uint8_t clamp_to_u8(std::int32_t sum) { return static_cast<std::uint8_t>(sum < 0 ? 0 : (sum > 255 ? 255 : sum)); }

// One output sample of a plane's horizontal pass, one tap at a time: the kernels' sums exactly.
std::uint8_t plane_sample(const std::uint8_t* samples, const std::int16_t* weights, std::uint32_t x, std::uint32_t taps,
                          int weight_bits) {
    std::int32_t sum = 1 << (weight_bits - 1);
    for (std::uint32_t k = 0; k < taps; ++k) {
        sum += std::int32_t(weights[detail::plane_weight_index(x, k, taps)]) * samples[k];
    }
    return clamp_to_u8(sum >> weight_bits);
}

#if HWY_TARGET == HWY_SCALAR
// Processors without 128-bit integer shuffles: the same integer sums, one sample at a time.

void HorizontalRowRgb8(const std::uint8_t* source_row, std::uint8_t* out_row, std::uint32_t out_width,
                       const std::uint32_t* first, const std::int16_t* weights, std::uint32_t taps, int weight_bits) {
    for (std::uint32_t x = 0; x < out_width; ++x) {
        const std::uint8_t* pixels = source_row + std::size_t(first[x]) * 3;
        for (std::size_t c = 0; c < 3; ++c) {
            std::int32_t sum = 1 << (weight_bits - 1);
            for (std::uint32_t k = 0; k < taps; ++k) {
                sum +=
                    std::int32_t(weights[detail::horizontal_weight_index(x, k, taps)]) * pixels[std::size_t(k) * 3 + c];
            }
            out_row[std::size_t(x) * 3 + c] = clamp_to_u8(sum >> weight_bits);
        }
    }
}

void VerticalRowRgb8(const std::uint8_t* const* rows, const std::int16_t* weights, std::uint32_t taps,
                     std::uint8_t* out_row, std::size_t bytes, int weight_bits) {
    for (std::size_t j = 0; j < bytes; ++j) {
        std::int32_t sum = 1 << (weight_bits - 1);
        for (std::uint32_t k = 0; k < taps; ++k) sum += std::int32_t(weights[k]) * rows[k][j];
        out_row[j] = clamp_to_u8(sum >> weight_bits);
    }
}

void HorizontalRowPlane(const std::uint8_t* source_row, std::uint8_t* out_row, std::uint32_t out_width,
                        const std::uint32_t* first, const std::int16_t* weights, std::uint32_t taps, int weight_bits) {
    for (std::uint32_t x = 0; x < out_width; ++x) {
        out_row[x] = plane_sample(source_row + first[x], weights, x, taps, weight_bits);
    }
}

#else

// Two int16 weights side by side in every 32-bit lane, as the pairwise multiply-add wants them.
template <class D32>
hn::VFromD<D32> weight_pair(D32 d32, const std::int16_t* weights) {
    std::int32_t pair;
    std::memcpy(&pair, weights, sizeof pair);
    return hn::Set(d32, pair);
}

// Taps 0 and 1 (then 2 and 3) of each channel next to each other, widened to int16; 0x80 yields
// zero, so the fourth lane pair sums to 0. The same in every 128-bit block.
alignas(16) constexpr std::uint8_t kTaps01[16] = {0, 0x80, 3, 0x80, 1,    0x80, 4,    0x80,
                                                  2, 0x80, 5, 0x80, 0x80, 0x80, 0x80, 0x80};
alignas(16) constexpr std::uint8_t kTaps23[16] = {6, 0x80, 9,  0x80, 7,    0x80, 10,   0x80,
                                                  8, 0x80, 11, 0x80, 0x80, 0x80, 0x80, 0x80};

// The weights of one pixel's next group of taps sit this many weights after those of the last.
constexpr std::size_t kGroupStride = std::size_t{detail::kHorizontalPixelsPerGroup} * detail::kHorizontalTapsPerGroup;

// One output pixel in one 128-bit vector: the three channels of four taps fit one load. `w` is
// the pixel's weights of its first tap group. Returns R, G, B and a spare byte.
std::uint32_t horizontal_pixel(const std::uint8_t* pixels, const std::int16_t* w, std::uint32_t taps, int weight_bits) {
    const hn::Full128<std::uint8_t> d8;
    const hn::Full128<std::int16_t> d16;
    const hn::Full128<std::int32_t> d32;
    const hn::Full32<std::uint8_t> d_pixel;
    const auto taps01 = hn::Load(d8, kTaps01);
    const auto taps23 = hn::Load(d8, kTaps23);
    auto sum0 = hn::Set(d32, 1 << (weight_bits - 1));
    auto sum1 = hn::Zero(d32);
    for (std::uint32_t k = 0; k < taps; k += 4, w += kGroupStride) {
        const auto four = hn::LoadU(d8, pixels + std::size_t(k) * 3);
        const auto low = hn::BitCast(d16, hn::TableLookupBytesOr0(four, taps01));
        const auto high = hn::BitCast(d16, hn::TableLookupBytesOr0(four, taps23));
        sum0 = hn::ReorderWidenMulAccumulate(d32, low, hn::BitCast(d16, weight_pair(d32, w)), sum0, sum1);
        sum0 = hn::ReorderWidenMulAccumulate(d32, high, hn::BitCast(d16, weight_pair(d32, w + 2)), sum0, sum1);
    }
    const auto sum = hn::ShiftRightSame(hn::RearrangeToOddPlusEven(sum0, sum1), weight_bits);
    alignas(16) std::uint8_t pixel[4];
    hn::Store(hn::DemoteTo(d_pixel, sum), d_pixel, pixel);
    std::uint32_t packed;
    std::memcpy(&packed, pixel, sizeof packed);
    return packed;
}

#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
// The four pixels of a weight group in one 512-bit vector, one per 128-bit block, with the very
// sums horizontal_pixel makes: the shuffles and multiply-adds work within each block, and one load
// brings the group's weights of all four. Writes 12 bytes, or 16 when `room` says the 4 after
// them may be written too (they belong to the next pixels, written later).
void horizontal_pixel_quad(const std::uint8_t* source_row, const std::uint32_t* first, const std::int16_t* w,
                           std::uint32_t taps, int weight_bits, std::uint8_t* out, bool room) {
    const hn::Full128<std::uint8_t> d8_quarter;
    const hn::Full256<std::uint8_t> d8_half;
    const hn::Full256<std::int16_t> d16_half;
    const hn::Full512<std::uint8_t> d8;
    const hn::Full512<std::int16_t> d16;
    const hn::Full512<std::int32_t> d32;
    const hn::Rebind<std::uint8_t, decltype(d32)> d_pixels;  // R, G, B, spare of each pixel
    // Block b takes pixel b's weights of taps 0 and 1 (32-bit lane 2b of the group's load), or 2
    // and 3 (lane 2b + 1), in each of its lanes.
    alignas(64) static constexpr std::int32_t kPairs01[16] = {0, 0, 0, 0, 2, 2, 2, 2, 4, 4, 4, 4, 6, 6, 6, 6};
    alignas(64) static constexpr std::int32_t kPairs23[16] = {1, 1, 1, 1, 3, 3, 3, 3, 5, 5, 5, 5, 7, 7, 7, 7};
    alignas(16) static constexpr std::uint8_t kPacked[16] = {0,  1,  2,  4,  5,    6,    8,    9,
                                                             10, 12, 13, 14, 0x80, 0x80, 0x80, 0x80};
    const auto pairs01 = hn::SetTableIndices(d32, kPairs01);
    const auto pairs23 = hn::SetTableIndices(d32, kPairs23);
    const auto taps01 = hn::LoadDup128(d8, kTaps01);
    const auto taps23 = hn::LoadDup128(d8, kTaps23);
    const std::uint8_t* p0 = source_row + std::size_t(first[0]) * 3;
    const std::uint8_t* p1 = source_row + std::size_t(first[1]) * 3;
    const std::uint8_t* p2 = source_row + std::size_t(first[2]) * 3;
    const std::uint8_t* p3 = source_row + std::size_t(first[3]) * 3;
    auto sum0 = hn::Set(d32, 1 << (weight_bits - 1));
    auto sum1 = hn::Zero(d32);
    for (std::uint32_t k = 0; k < taps; k += 4, w += kGroupStride) {
        const std::size_t at = std::size_t(k) * 3;
        const auto four =
            hn::Combine(d8, hn::Combine(d8_half, hn::LoadU(d8_quarter, p3 + at), hn::LoadU(d8_quarter, p2 + at)),
                        hn::Combine(d8_half, hn::LoadU(d8_quarter, p1 + at), hn::LoadU(d8_quarter, p0 + at)));
        const auto low = hn::BitCast(d16, hn::TableLookupBytesOr0(four, taps01));
        const auto high = hn::BitCast(d16, hn::TableLookupBytesOr0(four, taps23));
        const auto group = hn::BitCast(d32, hn::ZeroExtendVector(d16, hn::LoadU(d16_half, w)));
        const auto weights01 = hn::BitCast(d16, hn::TableLookupLanes(group, pairs01));
        const auto weights23 = hn::BitCast(d16, hn::TableLookupLanes(group, pairs23));
        sum0 = hn::ReorderWidenMulAccumulate(d32, low, weights01, sum0, sum1);
        sum0 = hn::ReorderWidenMulAccumulate(d32, high, weights23, sum0, sum1);
    }
    const auto sum = hn::ShiftRightSame(hn::RearrangeToOddPlusEven(sum0, sum1), weight_bits);
    const auto packed = hn::TableLookupBytesOr0(hn::DemoteTo(d_pixels, sum), hn::Load(d8_quarter, kPacked));
    if (room) {
        hn::StoreU(packed, d8_quarter, out);
    } else {
        alignas(16) std::uint8_t four[16];
        hn::Store(packed, d8_quarter, four);
        std::memcpy(out, four, 12);
    }
}
#endif

#if HWY_TARGET == HWY_AVX2
// Two output pixels in one 256-bit vector, one per 128-bit block, with the very sums
// horizontal_pixel makes: the shuffles and multiply-adds work within each block.
void horizontal_pixel_pair(const std::uint8_t* pixels0, const std::uint8_t* pixels1, const std::int16_t* w0,
                           const std::int16_t* w1, std::uint32_t taps, int weight_bits, std::uint8_t* out) {
    const hn::Full128<std::uint8_t> d8_half;
    const hn::Full128<std::int32_t> d32_half;
    const hn::Full256<std::uint8_t> d8;
    const hn::Full256<std::int16_t> d16;
    const hn::Full256<std::int32_t> d32;
    const hn::Rebind<std::uint8_t, decltype(d32)> d_pixels;  // R, G, B, spare of each pixel
    const auto taps01 = hn::Combine(d8, hn::Load(d8_half, kTaps01), hn::Load(d8_half, kTaps01));
    const auto taps23 = hn::Combine(d8, hn::Load(d8_half, kTaps23), hn::Load(d8_half, kTaps23));
    auto sum0 = hn::Set(d32, 1 << (weight_bits - 1));
    auto sum1 = hn::Zero(d32);
    for (std::uint32_t k = 0; k < taps; k += 4, w0 += kGroupStride, w1 += kGroupStride) {
        const std::size_t at = std::size_t(k) * 3;
        const auto four = hn::Combine(d8, hn::LoadU(d8_half, pixels1 + at), hn::LoadU(d8_half, pixels0 + at));
        const auto low = hn::BitCast(d16, hn::TableLookupBytesOr0(four, taps01));
        const auto high = hn::BitCast(d16, hn::TableLookupBytesOr0(four, taps23));
        const auto weights01 = hn::Combine(d32, weight_pair(d32_half, w1), weight_pair(d32_half, w0));
        const auto weights23 = hn::Combine(d32, weight_pair(d32_half, w1 + 2), weight_pair(d32_half, w0 + 2));
        sum0 = hn::ReorderWidenMulAccumulate(d32, low, hn::BitCast(d16, weights01), sum0, sum1);
        sum0 = hn::ReorderWidenMulAccumulate(d32, high, hn::BitCast(d16, weights23), sum0, sum1);
    }
    const auto sum = hn::ShiftRightSame(hn::RearrangeToOddPlusEven(sum0, sum1), weight_bits);
    alignas(16) std::uint8_t two[8];
    hn::Store(hn::DemoteTo(d_pixels, sum), d_pixels, two);
    std::memcpy(out, two, 3);
    std::memcpy(out + 3, two + 4, 3);
}
#endif

void HorizontalRowRgb8(const std::uint8_t* source_row, std::uint8_t* out_row, std::uint32_t out_width,
                       const std::uint32_t* first, const std::int16_t* weights, std::uint32_t taps, int weight_bits) {
    const auto weights_of = [&](std::uint32_t x) { return weights + detail::horizontal_weight_index(x, 0, taps); };
    std::uint32_t x = 0;
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
    for (; x + 3 < out_width; x += 4) {
        horizontal_pixel_quad(source_row, first + x, weights_of(x), taps, weight_bits, out_row + std::size_t(x) * 3,
                              x + 5 < out_width);
    }
#elif HWY_TARGET == HWY_AVX2
    for (; x + 1 < out_width; x += 2) {
        horizontal_pixel_pair(source_row + std::size_t(first[x]) * 3, source_row + std::size_t(first[x + 1]) * 3,
                              weights_of(x), weights_of(x + 1), taps, weight_bits, out_row + std::size_t(x) * 3);
    }
#endif
    for (; x < out_width; ++x) {
        const std::uint32_t pixel =
            horizontal_pixel(source_row + std::size_t(first[x]) * 3, weights_of(x), taps, weight_bits);
        std::memcpy(out_row + std::size_t(x) * 3, &pixel, 3);
    }
}

void VerticalRowRgb8(const std::uint8_t* const* rows, const std::int16_t* weights, std::uint32_t taps,
                     std::uint8_t* out_row, std::size_t bytes, int weight_bits) {
    const hn::ScalableTag<std::int16_t> d16;
    const hn::Rebind<std::uint8_t, decltype(d16)> d8;
    const hn::Repartition<std::int32_t, decltype(d16)> d32;
    const std::size_t lanes = hn::Lanes(d16);
    const auto rounding = hn::Set(d32, 1 << (weight_bits - 1));

    std::size_t j = 0;
    for (; j + lanes <= bytes; j += lanes) {
        auto low0 = rounding, low1 = hn::Zero(d32);
        auto high0 = rounding, high1 = hn::Zero(d32);
        for (std::uint32_t k = 0; k < taps; k += 2) {
            const auto a = hn::PromoteTo(d16, hn::LoadU(d8, rows[k] + j));
            const auto b = hn::PromoteTo(d16, hn::LoadU(d8, rows[k + 1] + j));
            const auto pair = hn::BitCast(d16, weight_pair(d32, weights + k));
            low0 = hn::ReorderWidenMulAccumulate(d32, hn::InterleaveLower(d16, a, b), pair, low0, low1);
            high0 = hn::ReorderWidenMulAccumulate(d32, hn::InterleaveUpper(d16, a, b), pair, high0, high1);
        }
        const auto low = hn::ShiftRightSame(hn::RearrangeToOddPlusEven(low0, low1), weight_bits);
        const auto high = hn::ShiftRightSame(hn::RearrangeToOddPlusEven(high0, high1), weight_bits);
        // Interleave and pack both work within 128-bit blocks, so the pack undoes the
        // interleave and the samples come out in their order.
        const auto samples = hn::ReorderDemote2To(d16, low, high);
        hn::StoreU(hn::DemoteTo(d8, samples), d8, out_row + j);
    }
    for (; j < bytes; ++j) {
        std::int32_t sum = 1 << (weight_bits - 1);
        for (std::uint32_t k = 0; k < taps; ++k) sum += std::int32_t(weights[k]) * rows[k][j];
        out_row[j] = clamp_to_u8(sum >> weight_bits);
    }
}

// The horizontal pass of a plane keeps one output sample in each 128-bit block: sixteen taps per
// load (eight in the last step when the taps are not a multiple of sixteen), widened to int16 and
// multiplied pairwise with the sample's weights, the block's four sums added at the end.
constexpr std::size_t kPlaneSamplesPerVector = HWY_MAX_BYTES / 16;

// Block b holds the 16 bytes from starts[b] + at.
template <class D8>
hn::VFromD<D8> blocks_at(D8 d8, const std::uint8_t* const* starts, std::size_t at) {
    const hn::Full128<std::uint8_t> d_block;
#if HWY_MAX_BYTES == 64
    const hn::Full256<std::uint8_t> d_half;
    return hn::Combine(d8, hn::Combine(d_half, hn::LoadU(d_block, starts[3] + at), hn::LoadU(d_block, starts[2] + at)),
                       hn::Combine(d_half, hn::LoadU(d_block, starts[1] + at), hn::LoadU(d_block, starts[0] + at)));
#elif HWY_MAX_BYTES == 32
    return hn::Combine(d8, hn::LoadU(d_block, starts[1] + at), hn::LoadU(d_block, starts[0] + at));
#else
    (void)d_block;
    return hn::LoadU(d8, starts[0] + at);
#endif
}

// Block b holds the 8 bytes from starts[b] + at widened to int16; nothing past them is read.
template <class D16>
hn::VFromD<D16> eight_taps_at(D16 d16, const std::uint8_t* const* starts, std::size_t at) {
    const hn::Full64<std::uint8_t> d_eight;
    const hn::Full128<std::uint8_t> d_sixteen;
#if HWY_MAX_BYTES == 64
    const hn::Full256<std::uint8_t> d_bytes;
    return hn::PromoteTo(
        d16,
        hn::Combine(d_bytes,
                    hn::Combine(d_sixteen, hn::LoadU(d_eight, starts[3] + at), hn::LoadU(d_eight, starts[2] + at)),
                    hn::Combine(d_sixteen, hn::LoadU(d_eight, starts[1] + at), hn::LoadU(d_eight, starts[0] + at))));
#elif HWY_MAX_BYTES == 32
    return hn::PromoteTo(
        d16, hn::Combine(d_sixteen, hn::LoadU(d_eight, starts[1] + at), hn::LoadU(d_eight, starts[0] + at)));
#else
    (void)d_sixteen;
    return hn::PromoteTo(d16, hn::LoadU(d_eight, starts[0] + at));
#endif
}

// The sums of samples x .. x + kPlaneSamplesPerVector - 1, sample b's four partial sums in block b.
template <class D32>
hn::VFromD<D32> plane_block_sums(D32 d32, const std::uint8_t* source_row, std::uint32_t x, const std::uint32_t* first,
                                 const std::int16_t* weights, std::uint32_t taps) {
    const hn::Repartition<std::uint8_t, D32> d8;
    const hn::Repartition<std::int16_t, D32> d16;
    constexpr std::size_t kGroup = std::size_t{detail::kPlaneSamplesPerGroup} * detail::kPlaneTapsPerGroup;
    const auto zero = hn::Zero(d8);
    const std::uint8_t* starts[kPlaneSamplesPerVector];
    for (std::size_t b = 0; b < kPlaneSamplesPerVector; ++b) starts[b] = source_row + first[x + b];
    const std::int16_t* w = weights + detail::plane_weight_index(x, 0, taps);
    auto sum0 = hn::Zero(d32);
    auto sum1 = hn::Zero(d32);
    std::uint32_t k = 0;
    for (; k + 16 <= taps; k += 16, w += 2 * kGroup) {
        const auto bytes = blocks_at(d8, starts, k);
        const auto low = hn::BitCast(d16, hn::InterleaveLower(d8, bytes, zero));
        const auto high = hn::BitCast(d16, hn::InterleaveUpper(d8, bytes, zero));
        sum0 = hn::ReorderWidenMulAccumulate(d32, low, hn::LoadU(d16, w), sum0, sum1);
        sum0 = hn::ReorderWidenMulAccumulate(d32, high, hn::LoadU(d16, w + kGroup), sum0, sum1);
    }
    if (k < taps) {
        sum0 = hn::ReorderWidenMulAccumulate(d32, eight_taps_at(d16, starts, k), hn::LoadU(d16, w), sum0, sum1);
    }
    return hn::RearrangeToOddPlusEven(sum0, sum1);
}

// After four vectors of block sums are added up together, lane 4b + j holds sample
// j * kPlaneSamplesPerVector + b; these indices put the samples in order.
struct SampleOrder {
    alignas(64) std::int32_t lanes[4 * kPlaneSamplesPerVector];
};

constexpr SampleOrder sample_order() {
    SampleOrder order{};
    for (std::size_t i = 0; i < 4 * kPlaneSamplesPerVector; ++i) {
        order.lanes[i] = static_cast<std::int32_t>(4 * (i % kPlaneSamplesPerVector) + i / kPlaneSamplesPerVector);
    }
    return order;
}

constexpr SampleOrder kSampleOrder = sample_order();

void HorizontalRowPlane(const std::uint8_t* source_row, std::uint8_t* out_row, std::uint32_t out_width,
                        const std::uint32_t* first, const std::int16_t* weights, std::uint32_t taps, int weight_bits) {
    const hn::ScalableTag<std::int32_t> d32;
    const hn::Repartition<std::int64_t, decltype(d32)> d64;
    const hn::Rebind<std::uint8_t, decltype(d32)> d_out;
    const auto rounding = hn::Set(d32, 1 << (weight_bits - 1));
    const auto in_order = hn::SetTableIndices(d32, kSampleOrder.lanes);
    constexpr std::uint32_t kStep = 4 * kPlaneSamplesPerVector;
    std::uint32_t x = 0;
    for (; x + kStep <= out_width; x += kStep) {
        const auto a = plane_block_sums(d32, source_row, x, first, weights, taps);
        const auto b = plane_block_sums(d32, source_row, x + kPlaneSamplesPerVector, first, weights, taps);
        const auto c = plane_block_sums(d32, source_row, x + 2 * kPlaneSamplesPerVector, first, weights, taps);
        const auto d = plane_block_sums(d32, source_row, x + 3 * kPlaneSamplesPerVector, first, weights, taps);
        // Within each block: a0+a2, b0+b2, a1+a3, b1+b3 and the same of c and d, then a, b, c, d.
        const auto ab = hn::BitCast(d64, hn::Add(hn::InterleaveLower(d32, a, b), hn::InterleaveUpper(d32, a, b)));
        const auto cd = hn::BitCast(d64, hn::Add(hn::InterleaveLower(d32, c, d), hn::InterleaveUpper(d32, c, d)));
        const auto sums = hn::Add(hn::BitCast(d32, hn::InterleaveLower(d64, ab, cd)),
                                  hn::BitCast(d32, hn::InterleaveUpper(d64, ab, cd)));
        const auto ordered = hn::TableLookupLanes(sums, in_order);
        hn::StoreU(hn::DemoteTo(d_out, hn::ShiftRightSame(hn::Add(ordered, rounding), weight_bits)), d_out,
                   out_row + x);
    }
    for (; x < out_width; ++x) out_row[x] = plane_sample(source_row + first[x], weights, x, taps, weight_bits);
}

#endif  // HWY_TARGET == HWY_SCALAR

}  // namespace HWY_NAMESPACE
}  // namespace pixmoor
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace pixmoor {
namespace {

// The kernels are chosen here rather than by Highway's own dispatch, which needs its shared
// library: that library measures its timer when it is loaded, some 5 ms of every start.
using detail::kAvx2;
using detail::kAvx3;
using detail::kBaseline;
using detail::KernelSet;
using detail::kKernelSets;
using detail::kSse4;
using detail::kSsse3;

constexpr const char* kKernelSetNames[kKernelSets] = {"AVX3", "AVX2", "SSE4", "SSSE3", "baseline"};

PIXMOOR_KERNELS(HorizontalRowRgb8);
PIXMOOR_KERNELS(VerticalRowRgb8);
PIXMOOR_KERNELS(HorizontalRowPlane);

// Two features not every compiler's __builtin_cpu_supports names, asked of the processor itself.
bool has_f16c_and_lzcnt() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    const bool f16c = __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_F16C) != 0;
    const bool lzcnt = __get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_LZCNT) != 0;
    return f16c && lzcnt;
}

// Whether this processor, and the system for the wider registers, runs the set: the features
// each of Highway's targets is compiled to use.
bool processor_runs(KernelSet set) {
    switch (set) {
        case kAvx3:
            return processor_runs(kAvx2) && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                   __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
        case kAvx2:
            return processor_runs(kSse4) && __builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2") &&
                   __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("fma") &&
                   has_f16c_and_lzcnt();
        case kSse4:
            return processor_runs(kSsse3) && __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("sse4.2") &&
                   __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("aes");
        case kSsse3: return __builtin_cpu_supports("ssse3") != 0;
        default: return true;
    }
}

bool usable(KernelSet set) { return HorizontalRowRgb8_kernels[set] != nullptr && processor_runs(set); }

KernelSet best_usable_set() {
    for (std::size_t set = 0; set < kKernelSets; ++set) {
        if (usable(static_cast<KernelSet>(set))) return static_cast<KernelSet>(set);
    }
    return kBaseline;
}

std::atomic<std::size_t>& chosen_set() {
    static std::atomic<std::size_t> chosen{best_usable_set()};
    return chosen;
}

template <class Kernel>
Kernel chosen(const Kernel (&kernels)[kKernelSets]) {
    return kernels[chosen_set().load(std::memory_order_relaxed)];
}

}  // namespace

namespace detail {

std::vector<std::string> kernel_sets_for_test() {
    std::vector<std::string> names;
    for (std::size_t set = 0; set < kKernelSets; ++set) {
        if (usable(static_cast<KernelSet>(set))) names.emplace_back(kKernelSetNames[set]);
    }
    return names;
}

void use_kernel_set_for_test(const std::string& name) {
    for (std::size_t set = 0; set < kKernelSets; ++set) {
        if (name == kKernelSetNames[set] && usable(static_cast<KernelSet>(set))) {
            chosen_set().store(set);
            return;
        }
    }
    chosen_set().store(best_usable_set());
}

void resample_row_horizontal_rgb8(const std::uint8_t* source_row, std::uint8_t* out_row, std::uint32_t out_width,
                                  const std::uint32_t* first, const std::int16_t* weights, std::uint32_t taps,
                                  int weight_bits) {
    chosen(HorizontalRowRgb8_kernels)(source_row, out_row, out_width, first, weights, taps, weight_bits);
}

void resample_row_vertical_rgb8(const std::uint8_t* const* rows, const std::int16_t* weights, std::uint32_t taps,
                                std::uint8_t* out_row, std::size_t bytes, int weight_bits) {
    chosen(VerticalRowRgb8_kernels)(rows, weights, taps, out_row, bytes, weight_bits);
}

void resample_row_horizontal_plane(const std::uint8_t* source_row, std::uint8_t* out_row, std::uint32_t out_width,
                                   const std::uint32_t* first, const std::int16_t* weights, std::uint32_t taps,
                                   int weight_bits) {
    chosen(HorizontalRowPlane_kernels)(source_row, out_row, out_width, first, weights, taps, weight_bits);
}

std::size_t chosen_kernel_set() { return chosen_set().load(std::memory_order_relaxed); }

}  // namespace detail
}  // namespace pixmoor
#endif
