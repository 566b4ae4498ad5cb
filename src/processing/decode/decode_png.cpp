// PNG through libpng: palette and tRNS expanded, grey and 16-bit kept as they are.
//
// libpng reports errors by longjmp. Each setjmp sits in a small function whose locals are all
// trivial, so the jump never skips a C++ destructor; buffers are made between those stages.

#include <bit>
#include <csetjmp>
#include <cstring>
#include <vector>

#include <fmt/format.h>
#include <png.h>

#include "processing/decode/decode.hpp"

namespace pixmoor {
namespace {

struct PngCall {
    std::span<const std::uint8_t> bytes;
    std::size_t offset = 0;
    // Warnings while the rows are read mean missing or damaged pixels; earlier ones are about
    // ancillary chunks (colour profiles, text) and leave the pixels whole.
    bool reading_rows = false;
    bool failed = false;
    char message[256] = {};
};

void keep_message(PngCall& call, const char* text) {
    if (call.failed) return;
    call.failed = true;
    std::strncpy(call.message, text, sizeof call.message - 1);
}

[[noreturn]] void on_png_error(png_structp png, png_const_charp text) {
    keep_message(*static_cast<PngCall*>(png_get_error_ptr(png)), text);
    png_longjmp(png, 1);
}

void on_png_warning(png_structp png, png_const_charp text) {
    auto& call = *static_cast<PngCall*>(png_get_error_ptr(png));
    if (call.reading_rows) keep_message(call, text);
}

void read_png_bytes(png_structp png, png_bytep out, std::size_t length) {
    auto& call = *static_cast<PngCall*>(png_get_io_ptr(png));
    if (call.bytes.size() - call.offset < length) png_error(png, "file ends before the image data");
    std::memcpy(out, call.bytes.data() + call.offset, length);
    call.offset += length;
}

struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReader() { png_destroy_read_struct(&png, &info, nullptr); }
};

struct PngLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    unsigned channels = 0;
    unsigned bit_depth = 0;
    std::size_t row_bytes = 0;
};

// Reads the header and sets the transforms that give 8-bit or 16-bit grey/RGB with an optional
// alpha channel, 16-bit samples in native byte order.
bool read_png_layout(png_structp png, png_infop info, PngLayout* layout) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    const int colour_type = png_get_color_type(png, info);
    const int bit_depth = png_get_bit_depth(png, info);
    if (colour_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colour_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (bit_depth == 16 && std::endian::native == std::endian::little) png_set_swap(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    layout->width = png_get_image_width(png, info);
    layout->height = png_get_image_height(png, info);
    layout->channels = png_get_channels(png, info);
    layout->bit_depth = png_get_bit_depth(png, info);
    layout->row_bytes = png_get_rowbytes(png, info);
    return true;
}

bool read_png_rows(png_structp png, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    return true;
}

Failure png_failure(const PngCall& call) { return fail(fmt::format("PNG decode: {}", call.message)); }

}  // namespace

Result<DecodedImage> decode_png(std::span<const std::uint8_t> bytes) {
    PngCall call;
    call.bytes = bytes;
    PngReader reader;
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &call, on_png_error, on_png_warning);
    if (reader.png == nullptr) return fail("PNG decode: out of memory");
    reader.info = png_create_info_struct(reader.png);
    if (reader.info == nullptr) return fail("PNG decode: out of memory");
    png_set_read_fn(reader.png, &call, read_png_bytes);

    PngLayout layout;
    if (!read_png_layout(reader.png, reader.info, &layout)) return png_failure(call);
    const unsigned bytes_per_sample = layout.bit_depth == 16 ? 2 : 1;
    auto allocated = allocate_decoded_image(layout.width, layout.height, layout.channels,
                                            bytes_per_sample == 2 ? SampleType::U16 : SampleType::U8,
                                            std::uint64_t{layout.height} * sizeof(png_bytep));
    if (!allocated) return allocated.failure();
    const std::size_t row_bytes = std::size_t{layout.width} * layout.channels * bytes_per_sample;
    if (layout.row_bytes != row_bytes || (layout.bit_depth != 8 && layout.bit_depth != 16)) {
        return fail(fmt::format("PNG decode: unexpected row layout ({} channels of {} bits)", layout.channels,
                                layout.bit_depth));
    }

    DecodedImage image = std::move(allocated).value();
    std::vector<png_bytep> rows(layout.height);
    for (std::uint32_t y = 0; y < layout.height; ++y) rows[y] = image.data.data() + y * row_bytes;

    call.reading_rows = true;
    if (!read_png_rows(reader.png, rows.data()) || call.failed) return png_failure(call);
    return image;
}

}  // namespace pixmoor
