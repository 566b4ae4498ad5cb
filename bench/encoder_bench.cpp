// Each encoder on one 1920x1280 photo-like image, as one worker encodes one output of a batch.

#include <benchmark/benchmark.h>

#include <string>

#include "processing/encoder/avif_encoder.hpp"
#include "processing/encoder/jpeg_encoder.hpp"
#include "processing/encoder/png_encoder.hpp"
#include "processing/encoder/webp_encoder.hpp"
#include "support/photo_like_image.hpp"

namespace pixmoor {
namespace {

// Smooth shading, fine noise and hard edges: each encoder finds something to work on.
const Rgb8Image& photo_like() {
    static const Rgb8Image image = photo_like_image(1920, 1280, 8, 160);
    return image;
}

template <class Encode>
void run(benchmark::State& state, Encode encode) {
    const Rgb8Image& image = photo_like();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto encoded = encode(image);
        if (!encoded) {
            state.SkipWithError(encoded.error().c_str());
            return;
        }
        bytes = encoded->size();
        benchmark::DoNotOptimize(encoded->data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetLabel("1920x1280");
}

void BM_JpegQ85Subsampled420(benchmark::State& state) {
    run(state, [](const Rgb8Image& image) {
        return encode_jpeg(image, 85, JpegOptions{false, ChromaSubsampling::S420});
    });
}
void BM_PngLevel6(benchmark::State& state) {
    run(state, [](const Rgb8Image& image) { return encode_png(image, PngOptions{6}); });
}
void BM_WebpLossyQ85(benchmark::State& state) {
    run(state, [](const Rgb8Image& image) { return encode_webp(image, 85, WebpOptions{false}); });
}
void BM_WebpLossless(benchmark::State& state) {
    run(state, [](const Rgb8Image& image) { return encode_webp(image, 85, WebpOptions{true}); });
}
void BM_AvifQ85Speed10(benchmark::State& state) {
    run(state, [](const Rgb8Image& image) { return encode_avif(image, 85, AvifOptions{10}); });
}

BENCHMARK(BM_JpegQ85Subsampled420)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngLevel6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WebpLossyQ85)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WebpLossless)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AvifQ85Speed10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pixmoor
