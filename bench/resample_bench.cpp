// Resampling a 24-megapixel photo-sized image on one thread, as one worker does per job.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "processing/resample.hpp"
#include "support/photo_like_image.hpp"

namespace pixmoor {
namespace {

// Gradients, noise and hard edges: a flat image would flatter nothing, but a textured one
// keeps the compiler and the caches honest.
const Rgb8Image& textured_photo() {
    static const Rgb8Image image = photo_like_image(6000, 4000, 16, 64);
    return image;
}

void BM_ResizeToLongEdge(benchmark::State& state, ResampleFilter filter) {
    const Rgb8Image& source = textured_photo();
    const Dimensions size = target_dimensions(source.width, source.height, static_cast<std::uint32_t>(state.range(0)));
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
