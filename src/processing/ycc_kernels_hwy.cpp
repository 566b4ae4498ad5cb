// The YCbCr kernels: a row of each plane interleaved into pixels, and pixels turned into RGB with
// libjpeg's fixed-point JFIF equations; compiled for every instruction set Highway attains, as the
// resampling kernels are, and run in the set those use.

// Highway's debug checks would report through its shared library, which is not linked.
#ifndef HWY_IS_DEBUG_BUILD
#define HWY_IS_DEBUG_BUILD 0
#endif

#undef HWY_TARGET_INCLUDE
// foreach_target.h includes this path again for each further instruction set, so the code between
// HWY_BEFORE_NAMESPACE and HWY_AFTER_NAMESPACE is compiled several times, each time into another
// HWY_NAMESPACE. The path must therefore keep naming this very file, and anything that may exist
// only once belongs under HWY_ONCE at the end.
#define HWY_TARGET_INCLUDE "processing/ycc_kernels_hwy.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>

#include "processing/kernel_sets.hpp"
#include "processing/ycc_kernels.hpp"

HWY_BEFORE_NAMESPACE();
namespace pixmoor {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

std::uint8_t clamp_sample(std::int32_t sum) { return static_cast<std::uint8_t>(sum < 0 ? 0 : (sum > 255 ? 255 : sum)); }

// Pixels [from, to) one at a time: the end of a row that fills no whole vector, or the whole row
// on the scalar target. With chroma_step 2, pixels 4 and 5 both read chroma sample 2, so a row of
// odd width 5 needs 3 chroma samples.
void interleave_ycc_pixels(const std::uint8_t* luma, const std::uint8_t* cb, const std::uint8_t* cr,
                           std::uint32_t chroma_step, std::uint8_t* out, std::size_t from, std::size_t to) {
    for (std::size_t x = from; x < to; ++x) {
        out[x * 3] = luma[x];
        out[x * 3 + 1] = cb[x / chroma_step];
        out[x * 3 + 2] = cr[x / chroma_step];
    }
}

void InterleaveYccRow(const std::uint8_t* luma, const std::uint8_t* cb, const std::uint8_t* cr,
                      std::uint32_t chroma_step, std::uint8_t* out, std::uint32_t width) {
    std::size_t x = 0;
#if HWY_TARGET != HWY_SCALAR
    // The scalar target has a single byte lane, which cannot be viewed as a 16-bit lane, so it
    // skips the vector loops altogether.
    const hn::ScalableTag<std::uint8_t> d8;
    const std::size_t lanes = hn::Lanes(d8);
    if (chroma_step == 2) {
        // Each chroma byte widened to 16 bits and copied into the upper byte: two equal bytes.
        const hn::Repartition<std::uint16_t, decltype(d8)> d16;
        const hn::Rebind<std::uint8_t, decltype(d16)> d8_half;
        // A sample 0xAB widens to 0x00AB, and or-ing in its shifted copy gives 0xABAB. Both bytes
        // are equal, so the result does not depend on byte order.
        const auto doubled = [&](const std::uint8_t* samples) {
            const auto wide = hn::PromoteTo(d16, hn::LoadU(d8_half, samples));
            return hn::BitCast(d8, hn::Or(wide, hn::ShiftLeft<8>(wide)));
        };
        // x advances by whole vectors of an even number of lanes, so x / 2 is exact and names the
        // first pixel's own chroma sample. With 16 lanes, the second round writes pixels 16 to 31
        // from chroma samples 8 to 15.
        for (; x + lanes <= width; x += lanes) {
            hn::StoreInterleaved3(hn::LoadU(d8, luma + x), doubled(cb + x / 2), doubled(cr + x / 2), d8, out + x * 3);
        }
    } else {
        for (; x + lanes <= width; x += lanes) {
            hn::StoreInterleaved3(hn::LoadU(d8, luma + x), hn::LoadU(d8, cb + x), hn::LoadU(d8, cr + x), d8,
                                  out + x * 3);
        }
    }
#endif
    interleave_ycc_pixels(luma, cb, cr, chroma_step, out, x, width);
}

// libjpeg's fixed-point JFIF constants: FIX(c) = c * 65536 rounded.
constexpr std::int32_t kCrToR = 91881;   // 1.40200
constexpr std::int32_t kCbToG = -22554;  // -0.34414
constexpr std::int32_t kCrToG = -46802;  // -0.71414
constexpr std::int32_t kCbToB = 116130;  // 1.77200
constexpr std::int32_t kHalf = 1 << 15;

// Works through the pixels one by one, with chroma centred on zero. For Y 100, Cb 128, Cr 228 the
// centred values are 0 and 100: red adds 9220868 >> 16 = 140 to give 240, green adds -4647432 >>
// 16 = -71 to give 29, and blue stays 100.
void ycc_to_rgb_pixels(std::uint8_t* pixels, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        std::uint8_t* p = pixels + i * 3;
        // All three samples are read before p[0] is written, because the RGB result replaces them
        // in the same bytes.
        const std::int32_t y = p[0];
        const std::int32_t cb = std::int32_t(p[1]) - 128;
        const std::int32_t cr = std::int32_t(p[2]) - 128;
        p[0] = clamp_sample(y + ((kCrToR * cr + kHalf) >> 16));
        // Both products are summed before the one shift; rounding each by itself could move green
        // by one. Adding kHalf first makes the flooring shift round to nearest, for negative sums
        // too.
        p[1] = clamp_sample(y + ((kCbToG * cb + kCrToG * cr + kHalf) >> 16));
        p[2] = clamp_sample(y + ((kCbToB * cb + kHalf) >> 16));
    }
}

// Converts as many pixels per round as there are 32-bit lanes and leaves the rest to
// ycc_to_rgb_pixels. Both must use the same arithmetic, or the last pixels of a row would differ
// from their neighbours. The largest product, 116130 * 128, stays far inside 32 bits.
void YccToRgbRow(std::uint8_t* pixels, std::size_t count) {
    const hn::ScalableTag<std::int32_t> d32;
    const hn::Rebind<std::uint8_t, decltype(d32)> d8;
    const std::size_t lanes = hn::Lanes(d32);
    const auto centre = hn::Set(d32, 128);
    const auto half = hn::Set(d32, kHalf);
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        hn::Vec<decltype(d8)> y8, cb8, cr8;
        hn::LoadInterleaved3(d8, pixels + i * 3, y8, cb8, cr8);
        const auto y = hn::PromoteTo(d32, y8);
        const auto cb = hn::Sub(hn::PromoteTo(d32, cb8), centre);
        const auto cr = hn::Sub(hn::PromoteTo(d32, cr8), centre);
        const auto r = hn::Add(y, hn::ShiftRight<16>(hn::Add(hn::Mul(cr, hn::Set(d32, kCrToR)), half)));
        const auto g =
            hn::Add(y, hn::ShiftRight<16>(hn::Add(
                           hn::Add(hn::Mul(cb, hn::Set(d32, kCbToG)), hn::Mul(cr, hn::Set(d32, kCrToG))), half)));
        const auto b = hn::Add(y, hn::ShiftRight<16>(hn::Add(hn::Mul(cb, hn::Set(d32, kCbToB)), half)));
        // DemoteTo saturates to 0..255, which matches clamp_sample in the scalar loop. The store
        // overwrites the bytes loaded at the start of this round and no later ones.
        hn::StoreInterleaved3(hn::DemoteTo(d8, r), hn::DemoteTo(d8, g), hn::DemoteTo(d8, b), d8, pixels + i * 3);
    }
    ycc_to_rgb_pixels(pixels, i, count);
}

}  // namespace HWY_NAMESPACE
}  // namespace pixmoor
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace pixmoor {
namespace {

PIXMOOR_KERNELS(InterleaveYccRow);
PIXMOOR_KERNELS(YccToRgbRow);

}  // namespace

namespace detail {

void interleave_ycc_row(const std::uint8_t* luma, const std::uint8_t* cb, const std::uint8_t* cr,
                        std::uint32_t chroma_step, std::uint8_t* out, std::uint32_t width) {
    // The kernel set is asked for on each call, and its value indexes the table of this kernel's
    // builds.
    InterleaveYccRow_kernels[chosen_kernel_set()](luma, cb, cr, chroma_step, out, width);
}

void ycc_to_rgb_row(std::uint8_t* pixels, std::size_t count) {
    YccToRgbRow_kernels[chosen_kernel_set()](pixels, count);
}

}  // namespace detail
}  // namespace pixmoor
#endif
