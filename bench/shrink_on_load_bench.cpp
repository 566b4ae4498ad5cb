// One resize job's decode and resample on one thread, the photo decoded at full size and with
// the DCT shrink the pipeline picks for the target. Needs a real photo in PIXMOOR_BENCH_JPEG,
// e.g. the batch corpus's 09_life.jpg (6000x3995), whose 800 output decodes at half size.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include <fmt/core.h>

#include "platform/files.hpp"
#include "processing/decode/decode.hpp"
#include "support/output_pixels.hpp"

namespace pixmoor {
namespace {

enum class Route { FullDecode, ShrinkOnLoad };

void decode_and_resample(benchmark::State& state, const std::string& path, std::uint32_t long_edge, Route route) {
    static const Result<FileBytes> photo = platform::read_whole_file(path);
    if (!photo) {
        state.SkipWithError(photo.error().c_str());
        return;
    }
    std::uint32_t decoded_width = 0;
    for (auto _ : state) {
        Result<Rgb8Image> out = fail("not run");
        if (route == Route::FullDecode) {
            auto decoded = decode_jpeg_rgb(*photo);
            if (!decoded) return state.SkipWithError(decoded.error().c_str());
            decoded_width = decoded->width;
            const Dimensions stored{decoded->width, decoded->height};
            out = output_pixels({std::move(decoded).value(), stored}, Orientation::AsStored, long_edge,
                                ResampleFilter::Lanczos3);
        } else {
            auto decoded = decode_jpeg_rgb_shrunk(*photo, 2 * std::uint64_t{long_edge});
            if (!decoded) return state.SkipWithError(decoded.error().c_str());
            decoded_width = decoded->image.width;
            out = output_pixels({std::move(decoded->image), {decoded->stored_width, decoded->stored_height}},
                                Orientation::AsStored, long_edge, ResampleFilter::Lanczos3);
        }
        if (!out) return state.SkipWithError(out.error().c_str());
        benchmark::DoNotOptimize(out->pixels.data());
    }
    state.SetLabel(fmt::format("decoded {} wide", decoded_width));
}

// Registered only when a photo is named, so the default run needs no file from outside.
const bool registered = [] {
    const char* path = std::getenv("PIXMOOR_BENCH_JPEG");
    if (path == nullptr || *path == '\0') return false;
    for (const std::uint32_t long_edge : {1920u, 800u}) {
        for (const auto& [route, name] :
             {std::pair{Route::FullDecode, "FullDecode"}, std::pair{Route::ShrinkOnLoad, "ShrinkOnLoad"}}) {
            benchmark::RegisterBenchmark(fmt::format("BM_DecodeResample_{}/{}", name, long_edge).c_str(),
                                         decode_and_resample, std::string(path), long_edge, route)
                ->Unit(benchmark::kMillisecond);
        }
    }
    return true;
}();

}  // namespace
}  // namespace pixmoor
