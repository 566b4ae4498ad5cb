// TIFF through libtiff, read from memory. Grey, grey + alpha, RGB and RGBA at 8 or 16 bits or as
// 32-bit float are read as they are stored; every other layout (palette, bilevel, CMYK, YCbCr,
// separate planes, odd bit depths) goes through libtiff's RGBA reader.
//
// libtiff's global message handlers are shared by the whole process; each call routes its own
// messages into itself instead, so threads never see each other's errors.

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include <fmt/format.h>
#include <tiffio.h>

#include "processing/decode/decode.hpp"

namespace pixmoor {
namespace {

struct TiffCall {
    std::span<const std::uint8_t> bytes;
    std::uint64_t offset = 0;
    // Warnings while pixels are read mean missing or damaged data; those met while the directory
    // is read are about tags and leave the pixels whole.
    bool reading_pixels = false;
    bool failed = false;
    char message[512] = {};
};

void keep_message(TiffCall& call, const char* module, const char* format, va_list args) {
    if (call.failed) return;
    call.failed = true;
    int used = 0;
    if (module != nullptr && *module != '\0') {
        used = std::snprintf(call.message, sizeof call.message, "%s: ", module);
        used = std::clamp(used, 0, int(sizeof call.message) - 1);
    }
    std::vsnprintf(call.message + used, sizeof call.message - std::size_t(used), format, args);
}

int on_tiff_error(TIFF*, void* user, const char* module, const char* format, va_list args) {
    keep_message(*static_cast<TiffCall*>(user), module, format, args);
    return 1;  // handled: the process-wide handler stays silent
}

int on_tiff_warning(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto& call = *static_cast<TiffCall*>(user);
    if (call.reading_pixels) keep_message(call, module, format, args);
    return 1;
}

tmsize_t read_tiff_bytes(thandle_t handle, void* out, tmsize_t wanted) {
    auto& call = *static_cast<TiffCall*>(handle);
    if (wanted <= 0 || call.offset >= call.bytes.size()) return 0;
    const auto count = std::min<std::uint64_t>(std::uint64_t(wanted), call.bytes.size() - call.offset);
    std::memcpy(out, call.bytes.data() + call.offset, count);
    call.offset += count;
    return tmsize_t(count);
}

tmsize_t refuse_write(thandle_t, void*, tmsize_t) { return 0; }

toff_t seek_tiff(thandle_t handle, toff_t offset, int whence) {
    auto& call = *static_cast<TiffCall*>(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) base = call.offset;
    if (whence == SEEK_END) base = call.bytes.size();
    if (offset > UINT64_MAX - base) return toff_t(-1);
    call.offset = base + offset;
    return call.offset;
}

int close_nothing(thandle_t) { return 0; }
toff_t tiff_size(thandle_t handle) { return static_cast<TiffCall*>(handle)->bytes.size(); }
int map_nothing(thandle_t, void**, toff_t*) { return 0; }
void unmap_nothing(thandle_t, void*, toff_t) {}

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

struct TiffOptionsFree {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

Failure tiff_failure(const TiffCall& call, const char* fallback) {
    return fail(fmt::format("TIFF decode: {}", call.failed ? call.message : fallback));
}

struct TiffLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t samples = 1;
    std::uint16_t bits = 1;
    std::uint16_t sample_format = SAMPLEFORMAT_UINT;
    std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t extra_count = 0;
    std::uint16_t first_extra = EXTRASAMPLE_UNSPECIFIED;
};

TiffLayout read_layout(TIFF* tiff) {
    TiffLayout layout;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &layout.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &layout.height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &layout.samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &layout.bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &layout.sample_format);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &layout.planar);
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &layout.photometric)) {
        layout.photometric = layout.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    }
    std::uint16_t* extras = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &layout.extra_count, &extras) && layout.extra_count > 0 &&
        extras != nullptr) {
        layout.first_extra = extras[0];
    }
    return layout;
}

// Sample type of a layout that is read as stored, or nothing when the RGBA reader must do it.
std::optional<SampleType> stored_sample_type(const TiffLayout& layout) {
    if (layout.planar != PLANARCONFIG_CONTIG) return std::nullopt;
    const bool grey = layout.photometric == PHOTOMETRIC_MINISBLACK && (layout.samples == 1 || layout.samples == 2);
    const bool rgb = layout.photometric == PHOTOMETRIC_RGB && (layout.samples == 3 || layout.samples == 4);
    if (!grey && !rgb) return std::nullopt;
    if (layout.sample_format == SAMPLEFORMAT_UINT && layout.bits == 8) return SampleType::U8;
    if (layout.sample_format == SAMPLEFORMAT_UINT && layout.bits == 16) return SampleType::U16;
    if (layout.sample_format == SAMPLEFORMAT_IEEEFP && layout.bits == 32) return SampleType::F32;
    return std::nullopt;
}

unsigned bytes_per_sample(SampleType sample) {
    return sample == SampleType::U8 ? 1 : sample == SampleType::U16 ? 2 : 4;
}

template <class T>
T load(const std::uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}
template <class T>
void store(std::uint8_t* at, T value) {
    std::memcpy(at, &value, sizeof value);
}

// Colour samples stored multiplied by alpha become straight again, which is what the conversion
// to RGB expects; a pixel without any coverage keeps its zeros.
void unpremultiply(DecodedImage& image) {
    const unsigned channels = image.channels;
    const std::size_t pixels = std::size_t{image.width} * image.height;
    const unsigned step = channels * bytes_per_sample(image.sample);
    std::uint8_t* pixel = image.data.data();
    for (std::size_t i = 0; i < pixels; ++i, pixel += step) {
        switch (image.sample) {
            case SampleType::U8: {
                const unsigned alpha = pixel[channels - 1];
                if (alpha == 0) break;
                for (unsigned c = 0; c + 1 < channels; ++c) {
                    pixel[c] = std::uint8_t(std::min(255u, (pixel[c] * 255u + alpha / 2) / alpha));
                }
                break;
            }
            case SampleType::U16: {
                const std::uint32_t alpha = load<std::uint16_t>(pixel + std::size_t{2} * (channels - 1));
                if (alpha == 0) break;
                for (unsigned c = 0; c + 1 < channels; ++c) {
                    const std::uint32_t value = load<std::uint16_t>(pixel + std::size_t{2} * c);
                    store(pixel + std::size_t{2} * c,
                          std::uint16_t(std::min<std::uint32_t>(65535, (value * 65535u + alpha / 2) / alpha)));
                }
                break;
            }
            case SampleType::F32: {
                const float alpha = load<float>(pixel + std::size_t{4} * (channels - 1));
                if (!(alpha > 0.0f)) break;
                for (unsigned c = 0; c + 1 < channels; ++c) {
                    store(pixel + std::size_t{4} * c, load<float>(pixel + std::size_t{4} * c) / alpha);
                }
                break;
            }
        }
    }
}

bool read_stored_strips(TIFF* tiff, DecodedImage& image, std::size_t row_bytes) {
    for (std::uint32_t y = 0; y < image.height; ++y) {
        if (TIFFReadScanline(tiff, image.data.data() + y * row_bytes, y, 0) < 0) return false;
    }
    return true;
}

struct TileLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t bytes = 0;  // of one tile's buffer
};

TileLayout read_tile_layout(TIFF* tiff, std::size_t pixel_bytes) {
    TileLayout tile;
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tile.width);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tile.height);
    const std::uint64_t pixels = std::uint64_t{tile.width} * tile.height;
    // Past the cap the count alone is refused, so the product needs no check for overflow.
    tile.bytes = pixels > JobBudget::kCap ? pixels : pixels * pixel_bytes;
    return tile;
}

// Failures carry their final text: libtiff's behind the TIFF prefix.
Result<void> read_stored_tiles(TIFF* tiff, const TiffCall& call, DecodedImage& image, const TileLayout& layout,
                               std::size_t pixel_bytes) {
    const std::uint32_t tile_width = layout.width;
    const std::uint32_t tile_height = layout.height;
    const std::size_t tile_row_bytes = std::size_t{tile_width} * pixel_bytes;
    if (layout.bytes == 0 || std::uint64_t(TIFFTileSize64(tiff)) != layout.bytes) {
        return tiff_failure(call, "unexpected tile layout");
    }
    PixelBuffer tile(layout.bytes);
    const std::size_t row_bytes = std::size_t{image.width} * pixel_bytes;
    for (std::uint32_t top = 0; top < image.height; top += tile_height) {
        for (std::uint32_t left = 0; left < image.width; left += tile_width) {
            if (TIFFReadTile(tiff, tile.data(), left, top, 0, 0) < 0 || call.failed) {
                return tiff_failure(call, "a tile could not be read");
            }
            const std::uint32_t rows = std::min(tile_height, image.height - top);
            const std::size_t copy = std::min(tile_width, image.width - left) * pixel_bytes;
            for (std::uint32_t r = 0; r < rows; ++r) {
                std::memcpy(image.data.data() + (top + r) * row_bytes + left * pixel_bytes,
                            tile.data() + r * tile_row_bytes, copy);
            }
        }
    }
    return {};
}

Result<DecodedImage> read_stored(TIFF* tiff, TiffCall& call, const TiffLayout& layout, SampleType sample) {
    const std::size_t pixel_bytes = std::size_t{layout.samples} * bytes_per_sample(sample);
    const bool tiled = TIFFIsTiled(tiff) != 0;
    // Tile sizes come from the file too: the buffer of one tile is held beside the image.
    const TileLayout tile = tiled ? read_tile_layout(tiff, pixel_bytes) : TileLayout{};
    auto allocated = allocate_decoded_image(layout.width, layout.height, layout.samples, sample, tile.bytes);
    if (!allocated) return allocated.failure();
    DecodedImage image = std::move(allocated).value();

    call.reading_pixels = true;
    if (tiled) {
        if (auto read = read_stored_tiles(tiff, call, image, tile, pixel_bytes); !read) return read.failure();
    } else {
        const std::size_t row_bytes = std::size_t{layout.width} * pixel_bytes;
        if (std::uint64_t(TIFFScanlineSize64(tiff)) != row_bytes) return tiff_failure(call, "unexpected strip layout");
        if (!read_stored_strips(tiff, image, row_bytes) || call.failed) {
            return tiff_failure(call, "a strip could not be read");
        }
    }

    const bool has_alpha = layout.samples == 2 || layout.samples == 4;
    if (has_alpha && layout.first_extra == EXTRASAMPLE_ASSOCALPHA) unpremultiply(image);
    return image;
}

Result<DecodedImage> read_through_rgba(TIFF* tiff, TiffCall& call, const TiffLayout& layout) {
    char reason[1024] = {};
    if (!TIFFRGBAImageOK(tiff, reason)) return fail(fmt::format("TIFF decode: {}", reason));
    // The RGBA reader holds one whole strip or tile, of every plane, beside the image.
    const std::uint64_t chunk = TIFFIsTiled(tiff) ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff);
    const std::uint64_t planes = layout.planar == PLANARCONFIG_SEPARATE ? layout.samples : 1;
    const std::uint64_t held = chunk > JobBudget::kCap ? chunk : chunk * planes;
    auto allocated = allocate_decoded_image(layout.width, layout.height, 4, SampleType::U8, held);
    if (!allocated) return allocated.failure();
    DecodedImage image = std::move(allocated).value();

    TIFFRGBAImage reader;
    if (!TIFFRGBAImageBegin(&reader, tiff, 1, reason)) return fail(fmt::format("TIFF decode: {}", reason));
    // Rows come out in stored order, as on the direct path; turning a picture upright is decided
    // later, from its orientation tag, for every format alike.
    reader.req_orientation = reader.orientation;
    call.reading_pixels = true;
    auto* raster = reinterpret_cast<std::uint32_t*>(image.data.data());
    const int read = TIFFRGBAImageGet(&reader, raster, layout.width, layout.height);
    const bool has_alpha = reader.alpha != 0;
    TIFFRGBAImageEnd(&reader);
    if (!read || call.failed) return tiff_failure(call, "the pixels could not be read");

    // The raster holds 32-bit words with red in the lowest byte; unpack them into bytes.
    const std::size_t pixels = std::size_t{layout.width} * layout.height;
    std::uint8_t* out = image.data.data();
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint32_t word = load<std::uint32_t>(out + 4 * i);
        const std::uint8_t rgba[4] = {std::uint8_t(TIFFGetR(word)), std::uint8_t(TIFFGetG(word)),
                                      std::uint8_t(TIFFGetB(word)), std::uint8_t(TIFFGetA(word))};
        std::memcpy(out + (has_alpha ? 4 : 3) * i, rgba, has_alpha ? 4 : 3);
    }
    if (!has_alpha) {
        image.channels = 3;
        image.data.resize(pixels * 3);
        return image;
    }
    // The RGBA reader multiplies unassociated RGB by alpha; associated alpha is stored that way.
    const bool premultiplied = layout.first_extra == EXTRASAMPLE_ASSOCALPHA ||
                               (layout.first_extra == EXTRASAMPLE_UNASSALPHA && layout.photometric == PHOTOMETRIC_RGB);
    if (premultiplied) unpremultiply(image);
    return image;
}

}  // namespace

Result<DecodedImage> decode_tiff(std::span<const std::uint8_t> bytes) {
    TiffCall call;
    call.bytes = bytes;
    std::unique_ptr<TIFFOpenOptions, TiffOptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) return fail("TIFF decode: out of memory");
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), on_tiff_error, &call);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), on_tiff_warning, &call);
    // No single buffer inside libtiff may exceed what a whole decoded image may take.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t(JobBudget::kCap));

    // "r" read only, "m" no mapping: every read goes through the callbacks above.
    TiffHandle tiff(TIFFClientOpenExt("input", "rm", &call, read_tiff_bytes, refuse_write, seek_tiff, close_nothing,
                                      tiff_size, map_nothing, unmap_nothing, options.get()));
    if (!tiff) return tiff_failure(call, "not a readable TIFF file");

    const TiffLayout layout = read_layout(tiff.get());
    if (layout.width == 0 || layout.height == 0) return fail("TIFF decode: the image has no pixels");
    if (auto sample = stored_sample_type(layout)) return read_stored(tiff.get(), call, layout, *sample);
    return read_through_rgba(tiff.get(), call, layout);
}

}  // namespace pixmoor
