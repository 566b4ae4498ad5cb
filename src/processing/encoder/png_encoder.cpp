#include "processing/encoder/png_encoder.hpp"

#include <png.h>

#include <csetjmp>
#include <new>
#include <string>

#include "processing/encoder/pixel_buffer_check.hpp"

namespace pixmoor {
namespace {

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
bool write_png(PngWriteState& state, const Rgb8Image& image, int deflate_level) {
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

    const std::size_t stride = std::size_t{image.width} * 3;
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
    PngWriteState state;
    if (!write_png(state, image, png_deflate_level(options.compression))) return fail(std::move(state.error));
    return std::move(state.out);
}

}  // namespace pixmoor
