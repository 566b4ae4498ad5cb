// HEIF through libheif: the primary image as it is meant to be seen, transform boxes applied.

#include <bit>
#include <cstring>
#include <memory>

#include <fmt/format.h>
#include <libheif/heif.h>

#include "processing/decode/decode.hpp"
#include "processing/heif_file.hpp"

namespace pixmoor {
namespace {

struct ImageRelease {
    void operator()(const heif_image* image) const { heif_image_release(image); }
};
struct OptionsFree {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};

// Deeper samples come as 16-bit words in native order holding the value at the image's own
// depth; they are scaled to the full 16-bit range, round(v * 65535 / max). For every depth from
// 9 to 16 the pixel conversion's later round(w * 255 / 65535) then gives exactly
// round(v * 255 / max).
void widen_row(const std::uint8_t* source, std::uint8_t* target, std::size_t samples, unsigned depth) {
    const std::uint32_t max = (std::uint32_t{1} << depth) - 1;
    for (std::size_t i = 0; i < samples; ++i) {
        std::uint16_t value;
        std::memcpy(&value, source + 2 * i, 2);
        const std::uint32_t clamped = value < max ? value : max;
        const auto wide = static_cast<std::uint16_t>((clamped * 65535u * 2 + max) / (2 * max));
        std::memcpy(target + 2 * i, &wide, 2);
    }
}

// libheif's interleaved image, which it holds beside ours while the pixels are copied out: against
// the job's cap it counts once more. Before ours exists libheif holds its YCbCr planes beside that
// image instead, and those never take more than ours.
std::uint64_t libheif_image_bytes(std::uint32_t width, std::uint32_t height, unsigned channels, unsigned sample_bytes) {
    return std::uint64_t{width} * height * channels * sample_bytes;
}

}  // namespace

Result<DecodedImage> decode_heif(std::span<const std::uint8_t> bytes) {
    auto file = HeifFile::open(bytes, "HEIF decode");
    if (!file) return file.failure();
    const heif_image_handle* handle = file->primary();

    const bool alpha = heif_image_handle_has_alpha_channel(handle) != 0;
    const bool deep = heif_image_handle_get_luma_bits_per_pixel(handle) > 8;
    const std::uint8_t channels = alpha ? 4 : 3;
    const unsigned sample_bytes = deep ? 2 : 1;
    // The cap holds before libheif allocates anything: the stored size, and the size shown.
    for (const auto& [width, height] :
         {std::pair{heif_image_handle_get_ispe_width(handle), heif_image_handle_get_ispe_height(handle)},
          std::pair{heif_image_handle_get_width(handle), heif_image_handle_get_height(handle)}}) {
        if (width <= 0 || height <= 0) continue;
        const auto w = std::uint32_t(width), h = std::uint32_t(height);
        auto size =
            checked_decode_size(w, h, channels, sample_bytes, libheif_image_bytes(w, h, channels, sample_bytes));
        if (!size) return size.failure();
    }

    std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
    if (!options) return fail("HEIF decode: out of memory");
    // The worker pool already runs one job per core; tiles decoded on threads of libheif's own
    // would only compete with the other jobs.
    heif_context_set_max_decoding_threads(file->context(), 0);
    constexpr bool little = std::endian::native == std::endian::little;
    heif_chroma chroma = alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB;
    if (deep) {
        chroma = alpha ? (little ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBBAA_BE)
                       : (little ? heif_chroma_interleaved_RRGGBB_LE : heif_chroma_interleaved_RRGGBB_BE);
    }
    heif_image* decoded_raw = nullptr;
    const heif_error error = heif_decode_image(handle, &decoded_raw, heif_colorspace_RGB, chroma, options.get());
    std::unique_ptr<const heif_image, ImageRelease> decoded(decoded_raw);
    if (error.code != heif_error_Ok) {
        // libheif's size limits (set from the declared size when the file was opened) refuse what
        // would not fit before allocating it: a refusal for size, as the cap's own.
        const bool too_large = error.subcode == heif_suberror_Security_limit_exceeded;
        return fail(fmt::format("HEIF decode: {}", heif_error_text(error)),
                    too_large ? FailureKind::OverMemoryCap : FailureKind::Other);
    }

    const int width = heif_image_get_width(decoded.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(decoded.get(), heif_channel_interleaved);
    const int depth = heif_image_get_bits_per_pixel_range(decoded.get(), heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
    const std::uint64_t row_bytes = std::uint64_t(width > 0 ? width : 0) * channels * sample_bytes;
    if (plane == nullptr || width <= 0 || height <= 0 || stride < 0 || std::uint64_t(stride) < row_bytes ||
        (deep && (depth <= 8 || depth > 16))) {
        return fail("HEIF decode: libheif returned no usable image");
    }
    const auto w = std::uint32_t(width), h = std::uint32_t(height);
    auto allocated = allocate_decoded_image(w, h, channels, deep ? SampleType::U16 : SampleType::U8,
                                            libheif_image_bytes(w, h, channels, sample_bytes));
    if (!allocated) return allocated.failure();
    DecodedImage& image = allocated.value();
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const std::uint8_t* source = plane + std::size_t(y) * std::size_t(stride);
        std::uint8_t* target = image.data.data() + std::size_t(y) * row_bytes;
        if (deep) {
            widen_row(source, target, std::size_t(image.width) * channels, unsigned(depth));
        } else {
            std::memcpy(target, source, row_bytes);
        }
    }
    return allocated;
}

}  // namespace pixmoor
