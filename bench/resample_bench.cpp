// Resampling a 24-megapixel photo-sized image on one thread, as one worker does per job.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "processing/resample.hpp"

namespace pixmoor {
namespace {

// Gradients, noise and hard edges: a flat image would flatter nothing, but a textured one
// keeps the compiler and the caches honest.
const Rgb8Image& textured_photo() {
    static const Rgb8Image image = [] {
        Rgb8Image made{6000, 4000, {}};
        made.pixels.resize(std::size_t(made.width) * made.height * 3);
        std::uint32_t noise = 2024;
        std::size_t i = 0;
        for (std::uint32_t y = 0; y < made.height; ++y) {
            for (std::uint32_t x = 0; x < made.width; ++x) {
                for (std::uint32_t c = 0; c < 3; ++c) {
                    noise = noise * 1664525u + 1013904223u;
                    const int value = int(128 + 90 * std::sin(x * 0.027 + c) * std::cos(y * 0.019)) +
                                      int(noise >> 28) - 8 + ((x / 64 + y / 64) % 2 ? 20 : -20);
                    made.pixels[i++] = static_cast<std::uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
                }
            }
        }
        return made;
    }();
    return image;
}

void BM_ResizeToLongEdge(benchmark::State& state, ResampleFilter filter) {
    const Rgb8Image& source = textured_photo();
    const Dimensions size =
        target_dimensions(source.width, source.height, static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) {
        Rgb8Image resized = resize_rgb8(source, size.width, size.height, filter);
        benchmark::DoNotOptimize(resized.pixels.data());
    }
    state.SetLabel(std::to_string(source.width) + "x" + std::to_string(source.height) + " -> " +
                   std::to_string(size.width) + "x" + std::to_string(size.height));
}

BENCHMARK_CAPTURE(BM_ResizeToLongEdge, bilinear, ResampleFilter::Bilinear)
    ->Arg(1920)
    ->Arg(800)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ResizeToLongEdge, lanczos3, ResampleFilter::Lanczos3)
    ->Arg(1920)
    ->Arg(800)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pixmoor
