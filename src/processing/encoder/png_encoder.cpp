#include "processing/encoder/png_encoder.hpp"

#include <libdeflate.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "processing/encoder/pixel_buffer_check.hpp"

namespace pixmoor {
namespace {

constexpr std::size_t kBytesPerPixel = 3;

// Above this many bytes of filtered rows the image goes through libpng, which deflates row by
// row: libdeflate takes the whole image at once, and the filtered copy plus its compressed form
// would hold twice the image beside it.
constexpr std::size_t kWholeImageDeflateLimit = 64ull << 20;

// libpng's own header limits (its default user limits): an image outside them goes to libpng,
// so that it is refused with libpng's text whichever way it would have been written.
constexpr std::uint32_t kLibpngEdgeLimit = 1000000;

// ---- libdeflate: the rows filtered here, the image deflated in one call ----

// The adaptive choice libpng makes with all filters on: per row, the filter whose output bytes,
// read as signed, have the smallest sum of magnitudes.
class RowFilter {
public:
    explicit RowFilter(std::size_t row_bytes) : row_bytes_(row_bytes) {
        for (auto& candidate : candidates_) candidate.resize(row_bytes);
    }

    // Writes the filter type byte and the filtered row to out (row_bytes + 1 bytes). previous is
    // the row above, all zero for the first row.
    void filter(const std::uint8_t* row, const std::uint8_t* previous, std::uint8_t* out) {
        const std::size_t n = row_bytes_;
        std::uint8_t* none = candidates_[0].data();
        std::uint8_t* sub = candidates_[1].data();
        std::uint8_t* up = candidates_[2].data();
        std::uint8_t* average = candidates_[3].data();
        std::uint8_t* paeth = candidates_[4].data();
        for (std::size_t i = 0; i < kBytesPerPixel && i < n; ++i) {
            none[i] = row[i];
            sub[i] = row[i];
            up[i] = static_cast<std::uint8_t>(row[i] - previous[i]);
            average[i] = static_cast<std::uint8_t>(row[i] - (previous[i] >> 1));
            paeth[i] = static_cast<std::uint8_t>(row[i] - previous[i]);
        }
        for (std::size_t i = kBytesPerPixel; i < n; ++i) {
            const int left = row[i - kBytesPerPixel];
            const int above = previous[i];
            const int corner = previous[i - kBytesPerPixel];
            none[i] = row[i];
            sub[i] = static_cast<std::uint8_t>(row[i] - left);
            up[i] = static_cast<std::uint8_t>(row[i] - above);
            average[i] = static_cast<std::uint8_t>(row[i] - ((left + above) >> 1));
            const int estimate = left + above - corner;
            const int to_left = std::abs(estimate - left);
            const int to_above = std::abs(estimate - above);
            const int to_corner = std::abs(estimate - corner);
            const int predictor =
                to_left <= to_above && to_left <= to_corner ? left : (to_above <= to_corner ? above : corner);
            paeth[i] = static_cast<std::uint8_t>(row[i] - predictor);
        }
        std::size_t best = 0;
        std::uint64_t best_score = UINT64_MAX;
        for (std::size_t type = 0; type < candidates_.size(); ++type) {
            const std::uint64_t score = magnitude_sum(candidates_[type].data());
            if (score < best_score) {
                best_score = score;
                best = type;
            }
        }
        out[0] = static_cast<std::uint8_t>(best);
        std::copy_n(candidates_[best].data(), n, out + 1);
    }

private:
    std::uint64_t magnitude_sum(const std::uint8_t* bytes) const {
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < row_bytes_; ++i) {
            const unsigned v = bytes[i];
            sum += v < 128 ? v : 256 - v;
        }
        return sum;
    }

    std::size_t row_bytes_;
    std::array<Bytes, 5> candidates_;
};

void append_be32(Bytes& out, std::uint32_t value) {
    const std::uint8_t bytes[] = {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                                  static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    out.insert(out.end(), std::begin(bytes), std::end(bytes));
}

// One chunk appended to out: its length, type and data, and the CRC over type and data.
void append_chunk(Bytes& out, std::string_view type, const std::uint8_t* data, std::size_t size) {
    append_be32(out, static_cast<std::uint32_t>(size));
    const std::size_t type_at = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data, data + size);
    append_be32(out, libdeflate_crc32(0, out.data() + type_at, size + 4));
}

struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

// libdeflate's levels run from 1 to 12: 12 is its smallest output, far below zlib's 9.
int whole_image_deflate_level(std::uint8_t compression) {
    if (compression == 0) return 1;
    if (compression == 9) return 12;
    return 6;
}

Result<Bytes> encode_png_whole_image(const Rgb8Image& image, std::uint8_t compression) {
    const std::size_t row_bytes = std::size_t{image.width} * kBytesPerPixel;
    Bytes filtered((row_bytes + 1) * image.height);
    RowFilter row_filter(row_bytes);
    const Bytes zero_row(row_bytes, 0);
    const std::uint8_t* previous = zero_row.data();
    const std::uint8_t* row = image.pixels.data();
    for (std::uint32_t y = 0; y < image.height; ++y, previous = row, row += row_bytes) {
        row_filter.filter(row, previous, filtered.data() + y * (row_bytes + 1));
    }

    const std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
        libdeflate_alloc_compressor(whole_image_deflate_level(compression)));
    if (!compressor) return fail("Out of memory while creating the PNG writer");
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), filtered.size());
    Bytes compressed(bound);
    const std::size_t compressed_size = libdeflate_zlib_compress(compressor.get(), filtered.data(), filtered.size(),
                                                                 compressed.data(), compressed.size());
    if (compressed_size == 0) return fail("PNG: the compressed image did not fit its buffer");
    filtered = Bytes();

    static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes out;
    out.reserve(sizeof kSignature + 25 + compressed_size + 12 + 12);
    out.insert(out.end(), std::begin(kSignature), std::end(kSignature));
    Bytes header;
    append_be32(header, image.width);
    append_be32(header, image.height);
    // 8 bits, truecolour, deflate, adaptive filtering, not interlaced.
    header.insert(header.end(), {8, 2, 0, 0, 0});
    append_chunk(out, "IHDR", header.data(), header.size());
    append_chunk(out, "IDAT", compressed.data(), compressed_size);
    append_chunk(out, "IEND", nullptr, 0);
    return out;
}

// ---- libpng: row by row, for images too large to deflate at once ----

// What libpng's callbacks reach through the io and error pointers. libpng leaves an error by
// longjmp, so every object with a destructor lives here, in the caller's frame, never in a frame
// the jump skips.
struct PngWriteState {
    Bytes out;
    std::string error;
};

[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngWriteState*>(png_get_error_ptr(png));
    try {
        state->error = message;
    } catch (...) {
        state->error.clear();
    }
    png_longjmp(png, 1);
}

// Warnings are not failures, and stdout and stderr belong to the program's own output.
void on_png_warning(png_structp, png_const_charp) {}

void append_to_buffer(png_structp png, png_bytep data, png_size_t length) {
    auto* state = static_cast<PngWriteState*>(png_get_io_ptr(png));
    bool grown = true;
    try {
        state->out.insert(state->out.end(), data, data + length);
    } catch (const std::bad_alloc&) {
        grown = false;
    }
    if (!grown) png_error(png, "Out of memory while writing PNG");
}

void flush_nothing(png_structp) {}

// Everything that may longjmp happens in here; its locals are plain values.
bool write_png_by_rows(PngWriteState& state, const Rgb8Image& image, int deflate_level) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, on_png_error, on_png_warning);
    if (png == nullptr) {
        state.error = "Out of memory while creating the PNG writer";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        state.error = "Out of memory while creating the PNG writer";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }

    png_set_write_fn(png, &state, append_to_buffer, flush_nothing);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, deflate_level);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_write_info(png, info);

    const std::size_t stride = std::size_t{image.width} * kBytesPerPixel;
    const std::uint8_t* row = image.pixels.data();
    for (std::uint32_t y = 0; y < image.height; ++y, row += stride) png_write_row(png, row);

    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

int png_deflate_level(std::uint8_t compression) {
    if (compression == 0) return 1;
    if (compression == 9) return 9;
    return 6;
}

Result<Bytes> encode_png(const Rgb8Image& image, const PngOptions& options) {
    if (!holds_rgb8_pixels(image)) return fail("PNG: RgbImage 生成失敗");
    const std::size_t filtered_bytes = (std::size_t{image.width} * kBytesPerPixel + 1) * image.height;
    const bool within_libpng_limits =
        image.width > 0 && image.height > 0 && image.width <= kLibpngEdgeLimit && image.height <= kLibpngEdgeLimit;
    if (within_libpng_limits && filtered_bytes <= kWholeImageDeflateLimit)
        return encode_png_whole_image(image, options.compression);
    PngWriteState state;
    if (!write_png_by_rows(state, image, png_deflate_level(options.compression))) return fail(std::move(state.error));
    return std::move(state.out);
}

}  // namespace pixmoor
