// Decoding a 24-megapixel JPEG into packed RGB on one thread, as one worker does before every
// full-size job. PIXMOOR_BENCH_JPEG names a real photo to decode as well. PIXMOOR_BENCH_HEIC names
// a HEIC to decode through libheif the same way (bench/heic_decode.sh makes a 12 MP one and times
// the peers on it).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/core.h>

#include "platform/files.hpp"
#include "processing/decode/decode.hpp"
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

std::string size_label(std::uint32_t width, std::uint32_t height, std::size_t file_bytes) {
    return fmt::format("{}x{}, {:.2f} bits/pixel", width, height,
                       8.0 * double(file_bytes) / (double(width) * double(height)));
}

// Decodes the file with `decode` for as long as the benchmark runs; the label gives the size.
void decode_rgb(benchmark::State& state, std::span<const std::uint8_t> file,
                Result<DecodedImage> (*decode)(std::span<const std::uint8_t>)) {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    for (auto _ : state) {
        auto decoded = decode(file);
        if (!decoded) {
            state.SkipWithError(decoded.error().c_str());
            return;
        }
        width = decoded->width;
        height = decoded->height;
        benchmark::DoNotOptimize(decoded->data.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file.size()));
    state.SetLabel(size_label(width, height, file.size()));
}

void BM_DecodeJpegRgb_Synthetic(benchmark::State& state) {
    decode_rgb(state, synthetic_photo_jpeg(), &decode_jpeg_rgb);
}
BENCHMARK(BM_DecodeJpegRgb_Synthetic)->Unit(benchmark::kMillisecond);

// A photo from outside: a JPEG through TurboJPEG, or a HEIC through libheif, where the whole step
// a job runs is timed (libheif's parse, the HEVC decode with a grid's tiles one after another on
// this thread, conversion to RGB and the copy into the job's own buffer).
void BM_DecodePhoto(benchmark::State& state, const std::string& path,
                    Result<DecodedImage> (*decode)(std::span<const std::uint8_t>)) {
    const Result<FileBytes> photo = platform::read_whole_file(path);
    if (!photo) {
        state.SkipWithError(photo.error().c_str());
        return;
    }
    decode_rgb(state, photo.value(), decode);
}

// Registered only when a photo is named, so the default run needs no file from outside.
const bool photos_registered = [] {
    const char* jpeg = std::getenv("PIXMOOR_BENCH_JPEG");
    if (jpeg != nullptr && *jpeg != '\0') {
        benchmark::RegisterBenchmark("BM_DecodeJpegRgb_Photo", BM_DecodePhoto, std::string(jpeg), &decode_jpeg_rgb)
            ->Unit(benchmark::kMillisecond);
    }
    const char* heic = std::getenv("PIXMOOR_BENCH_HEIC");
    if (heic != nullptr && *heic != '\0') {
        benchmark::RegisterBenchmark("BM_DecodeHeif_Photo", BM_DecodePhoto, std::string(heic), &decode_heif)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
}  // namespace pixmoor
