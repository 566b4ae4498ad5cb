// Decoding a 24-megapixel JPEG into packed RGB on one thread, as one worker does before every
// full-size job. PIXMOOR_BENCH_JPEG names a real photo to decode as well.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/core.h>

#include "platform/files.hpp"
#include "processing/decode.hpp"
#include "processing/encoder/jpeg_encoder.hpp"
#include "support/photo_like_image.hpp"

namespace pixmoor {
namespace {

// Smooth shading with fine grain at camera JPEG settings (quality 92, 4:2:0, baseline): about one
// bit per pixel, like the batch benchmark's photographs, so entropy decoding is neither flattered
// by flat blocks nor swamped by noise.
const Bytes& synthetic_photo_jpeg() {
    static const Bytes jpeg = [] {
        // The grain's amplitude sets the bit rate: 3 gives 1.07 bits per pixel.
        const Rgb8Image photo = photo_like_image(6000, 4000, 3);
        auto encoded = encode_jpeg(photo, 92, JpegOptions{false, ChromaSubsampling::S420});
        if (!encoded) {
            std::fprintf(stderr, "decode_bench: %s\n", encoded.error().c_str());
            std::abort();
        }
        return std::move(encoded).value();
    }();
    return jpeg;
}

void decode_rgb(benchmark::State& state, const Bytes& jpeg) {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    for (auto _ : state) {
        auto decoded = decode_jpeg_rgb(jpeg);
        if (!decoded) {
            state.SkipWithError(decoded.error().c_str());
            return;
        }
        width = decoded->width;
        height = decoded->height;
        benchmark::DoNotOptimize(decoded->data.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(jpeg.size()));
    state.SetLabel(fmt::format("{}x{}, {:.2f} bits/pixel", width, height,
                               8.0 * double(jpeg.size()) / (double(width) * double(height))));
}

void BM_DecodeJpegRgb_Synthetic(benchmark::State& state) { decode_rgb(state, synthetic_photo_jpeg()); }
BENCHMARK(BM_DecodeJpegRgb_Synthetic)->Unit(benchmark::kMillisecond);

void BM_DecodeJpegRgb_Photo(benchmark::State& state, const std::string& path) {
    static const Result<Bytes> photo = platform::read_whole_file(path);
    if (!photo) {
        state.SkipWithError(photo.error().c_str());
        return;
    }
    decode_rgb(state, photo.value());
}

// Registered only when a photo is named, so the default run needs no file from outside.
const bool photo_registered = [] {
    const char* path = std::getenv("PIXMOOR_BENCH_JPEG");
    if (path == nullptr || *path == '\0') return false;
    benchmark::RegisterBenchmark("BM_DecodeJpegRgb_Photo", BM_DecodeJpegRgb_Photo, std::string(path))
        ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
}  // namespace pixmoor
