// What converting an embedded profile to sRGB costs one job: building the conversion, and running
// it over the decoded image at the sizes a job meets it. The pipeline converts the decoded image
// before resampling; a 6000x4000 JPEG arrives whole for format-only jobs and a 1920 target (the
// DCT shrink keeps at least twice the target), halved for an 800 target (3000x2000) and quartered
// for a 400 target (1500x1000). The 1920x1280 case is what converting after resampling would cost
// a 1920 job instead.

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "processing/colour/srgb_conversion.hpp"
#include "support/photo_like_image.hpp"

namespace pixmoor {
namespace {

Bytes saved(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    Bytes bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// Adobe RGB (1998) as a camera embeds it: its primaries, D65 and a 2.2 gamma.
const Bytes& adobe_rgb() {
    static const Bytes profile = [] {
        cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
        cmsToneCurve* curves[3] = {gamma, gamma, gamma};
        const cmsCIExyY white = {0.3127, 0.3290, 1.0};
        const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
        Bytes bytes = saved(cmsCreateRGBProfile(&white, &primaries, curves));
        cmsFreeToneCurve(gamma);
        return bytes;
    }();
    return profile;
}

// A real print profile (a table, not a matrix): Ghostscript's, from the Debian package the tests use.
const Bytes& cmyk_profile() {
    static const Bytes profile = [] {
        std::ifstream in("/usr/share/color/icc/ghostscript/default_cmyk.icc", std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    return profile;
}

DecodedImage rgb8_image(std::uint32_t width, std::uint32_t height) {
    Rgb8Image photo = photo_like_image(width, height, 16, 64);
    return DecodedImage{width, height, 3, SampleType::U8, std::move(photo.pixels)};
}

void BM_ConvertRgb8(benchmark::State& state) {
    const auto width = static_cast<std::uint32_t>(state.range(0));
    const auto height = static_cast<std::uint32_t>(state.range(1));
    const DecodedImage source = rgb8_image(width, height);
    for (auto _ : state) {
        state.PauseTiming();
        DecodedImage image = source;
        state.ResumeTiming();
        convert_to_srgb(image, adobe_rgb());
        benchmark::DoNotOptimize(image.data.data());
    }
    state.SetLabel("Adobe RGB, " + std::to_string(width) + "x" + std::to_string(height));
    state.SetItemsProcessed(state.iterations() * std::int64_t{width} * height);
}
BENCHMARK(BM_ConvertRgb8)
    ->Args({6000, 4000})
    ->Args({3000, 2000})
    ->Args({1500, 1000})
    ->Args({1920, 1280})
    ->Unit(benchmark::kMillisecond);

// A 16-bit TIFF converted before its samples are cut to 8 bits.
void BM_ConvertRgb16(benchmark::State& state) {
    constexpr std::uint32_t width = 3000;
    constexpr std::uint32_t height = 2000;
    const DecodedImage eight = rgb8_image(width, height);
    DecodedImage source{width, height, 3, SampleType::U16, PixelBuffer(eight.data.size() * 2)};
    for (std::size_t i = 0; i < eight.data.size(); ++i) {
        const auto value = static_cast<std::uint16_t>(eight.data[i] * 257 + (i % 251));
        source.data[2 * i] = static_cast<std::uint8_t>(value);
        source.data[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    for (auto _ : state) {
        state.PauseTiming();
        DecodedImage image = source;
        state.ResumeTiming();
        convert_to_srgb(image, adobe_rgb());
        benchmark::DoNotOptimize(image.data.data());
    }
    state.SetLabel("Adobe RGB, 16-bit 3000x2000");
    state.SetItemsProcessed(state.iterations() * std::int64_t{width} * height);
}
BENCHMARK(BM_ConvertRgb16)->Unit(benchmark::kMillisecond);

// A CMYK JPEG's rows, as its decoder converts them.
void BM_ConvertCmyk8(benchmark::State& state) {
    constexpr std::uint32_t width = 3000;
    constexpr std::uint32_t height = 2000;
    const auto transform = cmyk_to_srgb(cmyk_profile(), true);
    if (!transform) {
        state.SkipWithError("no CMYK profile (scripts/install-deps.sh installs libgs-common)");
        return;
    }
    const DecodedImage rgb = rgb8_image(width * 4 / 3, height);
    PixelBuffer out(std::size_t{width} * height * 3);
    for (auto _ : state) {
        for (std::uint32_t y = 0; y < height; ++y) {
            transform->convert(rgb.data.data() + std::size_t{y} * width * 4, out.data() + std::size_t{y} * width * 3,
                               width);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel("Ghostscript CMYK, 3000x2000");
    state.SetItemsProcessed(state.iterations() * std::int64_t{width} * height);
}
BENCHMARK(BM_ConvertCmyk8)->Unit(benchmark::kMillisecond);

// Building the conversion alone, which every job does once: a 1x1 image carries nothing else.
void BM_BuildConversion(benchmark::State& state, bool cmyk) {
    if (cmyk && cmyk_profile().empty()) {
        state.SkipWithError("no CMYK profile (scripts/install-deps.sh installs libgs-common)");
        return;
    }
    for (auto _ : state) {
        if (cmyk) {
            benchmark::DoNotOptimize(cmyk_to_srgb(cmyk_profile(), true));
        } else {
            DecodedImage pixel{1, 1, 3, SampleType::U8, PixelBuffer(3, 100)};
            convert_to_srgb(pixel, adobe_rgb());
            benchmark::DoNotOptimize(pixel.data.data());
        }
    }
}
BENCHMARK_CAPTURE(BM_BuildConversion, adobe_rgb, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BuildConversion, cmyk, true)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace pixmoor
