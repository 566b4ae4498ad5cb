// Each encoder on one 1920x1280 photo-like image, as one worker encodes one output of a batch.
// PIXMOOR_BENCH_PPM may name a binary PPM (P6, 8 bits) of a real photo: the PNG encoder then runs
// on it too (bench/png_encode.py makes one and times Pillow on the same pixels).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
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

// A P6 file with a maxval of 255 and no comments, as Pillow writes it; empty when unreadable.
Rgb8Image read_ppm(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    std::uint32_t width = 0, height = 0, maxval = 0;
    if (!(in >> magic >> width >> height >> maxval) || magic != "P6" || maxval != 255) return {};
    in.get();
    Rgb8Image image{width, height, PixelBuffer(std::size_t{width} * height * 3)};
    if (!in.read(reinterpret_cast<char*>(image.pixels.data()), static_cast<std::streamsize>(image.pixels.size()))) {
        return {};
    }
    return image;
}

void BM_PngLevel6Photo(benchmark::State& state) {
    static const Rgb8Image photo = read_ppm(std::getenv("PIXMOOR_BENCH_PPM"));
    if (photo.pixels.empty()) return state.SkipWithError("PIXMOOR_BENCH_PPM names no readable P6 file");
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto encoded = encode_png(photo, PngOptions{6});
        if (!encoded) return state.SkipWithError(encoded.error().c_str());
        bytes = encoded->size();
        benchmark::DoNotOptimize(encoded->data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetLabel(std::to_string(photo.width) + "x" + std::to_string(photo.height));
}

BENCHMARK(BM_JpegQ85Subsampled420)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngLevel6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WebpLossyQ85)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WebpLossless)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AvifQ85Speed10)->Unit(benchmark::kMillisecond);
const bool photo_given = [] {
    if (std::getenv("PIXMOOR_BENCH_PPM") != nullptr) BENCHMARK(BM_PngLevel6Photo)->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
}  // namespace pixmoor
