// Not a timing: how close the outputs of one decode come to the full-decode route, per corpus
// photo, for each shrink-on-load margin. For every photo and margin: the photo decoded with the
// DCT shrink that keeps its longer edge at least margin x 1920, the 1920 output resampled from
// that, the 800 output resampled from the 1920 one (as a file's smaller sizes are made), each
// compared by PSNR with the photo decoded whole and resampled straight to the size (Lanczos3).
// Last, the same for the outputs resized from the file's YCbCr planes as they are decoded, into
// RGB and into the planes of 4:2:0 JPEG outputs; those are compared with the reference taken to
// 4:2:0 the way the encoder takes RGB (chroma averaged over each 2x2 square), both turned back
// into RGB with the chroma repeated, so that only the difference of the routes shows.
//
// usage: pixmoor_quality_guard PHOTO.jpg...   (e.g. ~/.cache/pixmoor-bench-corpus/jpeg/*.jpg)

#include <algorithm>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "base/path_text.hpp"
#include "platform/files.hpp"
#include "processing/decode/decode.hpp"
#include "processing/output_pixels.hpp"
#include "processing/resample.hpp"
#include "processing/resample_ycc.hpp"
#include "processing/ycc_kernels.hpp"
#include "support/psnr.hpp"
#include "support/ycc420.hpp"

namespace pixmoor {
namespace {

constexpr double kMargins[] = {2.0, 1.5, 1.25, 1.0};
constexpr std::uint32_t kLarge = 1920;
constexpr std::uint32_t kSmall = 800;

Rgb8Image full_route(const Rgb8Image& whole, std::uint32_t long_edge) {
    const Dimensions target = target_dimensions(whole.width, whole.height, long_edge);
    return resize_rgb8(whole, target.width, target.height, ResampleFilter::Lanczos3);
}

Rgb8Image resized_or_same(const Rgb8Image& source, Dimensions full_size, std::uint32_t long_edge) {
    const Dimensions target = target_dimensions(full_size.width, full_size.height, long_edge);
    auto resized = resized_pixels(source, full_size, {}, target, ResampleFilter::Lanczos3, JobBudget()).value();
    return resized ? std::move(*resized) : source;
}

// The 1920 output as a job makes it from a JPEG's YCbCr planes while they are decoded (at the
// margin of two), or nothing when the file's planes are not taken that way.
template <class Resize>
class PlanesTo final : public JpegRowSink {
public:
    bool start(const JpegRowsStart& /*start*/) override { return false; }
    void take_row(std::uint8_t* /*row*/, std::size_t /*readable*/) override {}
    bool start_planes(const JpegPlanesStart& start) override {
        const Dimensions target = target_dimensions(start.image.stored.width, start.image.stored.height, kLarge);
        resize.emplace(start.image.decoded, start.chroma, start.chroma_step, target, ResampleFilter::Lanczos3,
                       start.group_rows);
        return true;
    }
    void take_plane_rows(const std::uint8_t* const* luma, unsigned luma_rows, const std::uint8_t* const* cb,
                         const std::uint8_t* const* cr, unsigned chroma_rows) override {
        resize->take_rows(luma, luma_rows, cb, cr, chroma_rows);
    }
    std::optional<Resize> resize;
};

std::optional<Rgb8Image> planes_route(std::span<const std::uint8_t> bytes) {
    PlanesTo<StreamingYccToRgbResize> planes;
    if (!decode_jpeg_rows(bytes, 2 * kLarge, planes)) return std::nullopt;
    return std::move(*planes.resize).finish();
}

std::optional<Ycc420Image> planes_420_route(std::span<const std::uint8_t> bytes) {
    PlanesTo<StreamingYcc420Resize> planes;
    if (!decode_jpeg_rows(bytes, 2 * kLarge, planes)) return std::nullopt;
    return std::move(*planes.resize).finish();
}

// 4:2:0 planes shown as a plain decoder shows them: chroma repeated, the JFIF equations.
Rgb8Image shown(const Ycc420Image& planes) {
    Rgb8Image rgb{planes.width, planes.height, PixelBuffer(std::size_t{planes.width} * planes.height * 3)};
    const std::size_t chroma_width = planes.chroma().width;
    for (std::uint32_t y = 0; y < planes.height; ++y) {
        std::uint8_t* row = rgb.pixels.data() + std::size_t{y} * planes.width * 3;
        detail::interleave_ycc_row(planes.luma.data() + std::size_t{y} * planes.luma_stride(),
                                   planes.cb.data() + y / 2 * chroma_width, planes.cr.data() + y / 2 * chroma_width, 2,
                                   row, planes.width);
        detail::ycc_to_rgb_row(row, planes.width);
    }
    return rgb;
}

int guard(int count, char** paths) {
    std::printf("%-28s %11s", "photo", "size");
    for (const double margin : kMargins) std::printf("  %4.2fx: scale  1920 dB   800 dB", margin);
    std::printf("  planes: 1920 dB   800 dB  4:2:0: 1920 dB   800 dB\n");
    for (int i = 0; i < count; ++i) {
        const auto bytes = platform::read_whole_file(paths[i]);
        if (!bytes) {
            std::fprintf(stderr, "%s: %s\n", paths[i], bytes.error().c_str());
            return 1;
        }
        auto whole = decode_jpeg_rgb(*bytes);
        if (!whole) {
            std::fprintf(stderr, "%s: %s\n", paths[i], whole.error().c_str());
            return 1;
        }
        const Dimensions full_size{whole->width, whole->height};
        const Rgb8Image whole_rgb{whole->width, whole->height, std::move(whole->data)};
        const Rgb8Image large_reference = full_route(whole_rgb, kLarge);
        const Rgb8Image small_reference = full_route(whole_rgb, kSmall);
        const std::string name(path_file_name(paths[i]).value_or(paths[i]));
        std::printf("%-28s %5ux%-5u", name.c_str(), full_size.width, full_size.height);
        for (const double margin : kMargins) {
            auto shrunk = decode_jpeg_rgb_shrunk(*bytes, static_cast<std::uint64_t>(margin * kLarge + 0.999));
            if (!shrunk) {
                std::fprintf(stderr, "%s: %s\n", paths[i], shrunk.error().c_str());
                return 1;
            }
            const Rgb8Image decoded{shrunk->image.width, shrunk->image.height, std::move(shrunk->image.data)};
            const Rgb8Image large = resized_or_same(decoded, full_size, kLarge);
            const Rgb8Image small = resized_or_same(large, full_size, kSmall);
            std::printf("         1/%u %8.2f %8.2f",
                        std::max(full_size.width, full_size.height) / std::max(decoded.width, decoded.height),
                        psnr(large, large_reference), psnr(small, small_reference));
        }
        if (const auto large = planes_route(*bytes)) {
            const Rgb8Image small = resized_or_same(*large, full_size, kSmall);
            std::printf("  %14.2f %8.2f", psnr(*large, large_reference), psnr(small, small_reference));
        }
        if (const auto large = planes_420_route(*bytes)) {
            const Dimensions small_size = target_dimensions(full_size.width, full_size.height, kSmall);
            const Ycc420Image small = resize_ycc420(*large, small_size, ResampleFilter::Lanczos3);
            std::printf("  %13.2f %8.2f", psnr(shown(*large), shown(ycc420_of(large_reference))),
                        psnr(shown(small), shown(ycc420_of(small_reference))));
        }
        std::printf("\n");
    }
    return 0;
}

}  // namespace
}  // namespace pixmoor

int main(int argc, char** argv) { return pixmoor::guard(argc - 1, argv + 1); }
