// BMP by our own reader: the core (OS/2) header and the Windows headers up to version 5; 1, 4 and
// 8 bits through a palette, 16 and 32 bits through bit masks, 24 bits as BGR; RLE8 and RLE4;
// bottom-up and top-down rows. Every offset and size is checked against the file before it is
// read, and the image's size against the decode cap before anything is allocated.

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "processing/decode/decode.hpp"

namespace pixmoor {
namespace {

// Turns the bytes of a BMP into 8-bit RGB or RGBA pixels. read_header gathers what is needed to
// interpret the pixels into one BmpHeader, and the later steps rely on its checks of size, depth
// and compression without repeating them. decode_bmp then settles the channel count from the alpha
// mask, allocates the image and lets read_rle or read_uncompressed fill it. Both of these place
// their rows through image_row and their palette colours through put_index.
constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::uint32_t kCoreHeaderBytes = 12;

// The values are the numbers stored in the file. The enum is unscoped so that the raw 32-bit
// header field can be compared and switched on without a cast; a number not listed here is refused
// in read_header.
enum Compression : std::uint32_t {
    kRgb = 0,
    kRle8 = 1,
    kRle4 = 2,
    kBitFields = 3,
    kAlphaBitFields = 6,
};

Failure bmp_failure(std::string_view reason) { return fail(fmt::format("BMP decode: {}", reason)); }

// Little-endian whatever the machine's own order. Neither this nor u32_at checks bounds, so the
// caller must have made sure that the bytes exist.
std::uint16_t u16_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::uint32_t u32_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// One channel's bit mask: where it starts and how to widen its values to 8 bits.
struct MaskChannel {
    std::uint32_t mask = 0;
    unsigned shift = 0;
    unsigned bits = 0;

    explicit MaskChannel(std::uint32_t m) : mask(m) {
        if (mask == 0) return;
        shift = static_cast<unsigned>(std::countr_zero(mask));
        // Counts the mask's set bits: 0x03E0 gives shift 5 and 5 bits.
        bits = static_cast<unsigned>(std::popcount(mask >> shift));
    }

    std::uint8_t value(std::uint32_t pixel) const {
        // A channel without a mask reads as 0, which also keeps max below from being 0 and
        // dividing by it.
        if (bits == 0) return 0;
        const std::uint32_t v = (pixel & mask) >> shift;
        // Wider channels keep their top 8 bits: 1023 of 10 bits becomes 1023 >> 2 = 255.
        if (bits >= 8) return static_cast<std::uint8_t>(v >> (bits - 8));
        const std::uint32_t max = (1u << bits) - 1;
        // Rounds to the nearest step, so that the largest value becomes exactly 255. With 5 bits,
        // 16 gives (4080 + 15) / 31 = 132 and 31 gives 255.
        return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
    }
};

struct BmpHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool top_down = false;
    unsigned bit_count = 0;
    std::uint32_t compression = kRgb;
    // An alpha mask of 0 means that the image has no alpha, and decode_bmp then makes it three
    // channels.
    std::array<std::uint32_t, 4> masks{};                      // red, green, blue, alpha
    std::array<std::uint8_t, std::size_t{256} * 3> palette{};  // RGB; entries the file does not give are black
    std::size_t pixel_offset = 0;
};

// Reads the fields in file order, each after a check that covers its bytes. On success the width
// and height are at least 1, the depth is one that the pixel readers handle, and pixel_offset lies
// inside the file.
Result<BmpHeader> read_header(std::span<const std::uint8_t> bytes) {
    // The 4 bytes after the file header hold the size of the next header, so both that size and
    // the pixel offset at byte 10 can be read after this check.
    if (bytes.size() < kFileHeaderBytes + 4 || bytes[0] != 'B' || bytes[1] != 'M') {
        return bmp_failure("not a BMP file");
    }
    BmpHeader header;
    header.pixel_offset = u32_at(bytes, 10);
    const std::uint32_t info_size = u32_at(bytes, kFileHeaderBytes);
    if (info_size != kCoreHeaderBytes && (info_size < 40 || info_size > 256)) {
        return bmp_failure(fmt::format("unsupported header size {}", info_size));
    }
    // Covers every fixed field read below: the last one, the colour count, ends 36 bytes into a
    // header that has at least 40.
    if (bytes.size() < kFileHeaderBytes + info_size) return bmp_failure("file ends inside the header");
    const std::size_t info = kFileHeaderBytes;

    // 64 bits wide, so that negating the lowest 32-bit height, -2147483648, does not overflow.
    std::int64_t width = 0;
    std::int64_t height = 0;
    unsigned palette_entry_bytes = 4;
    std::uint32_t colours_used = 0;
    // The core header has 16-bit unsigned sizes, so it cannot ask for top-down rows. It has no
    // compression field either and keeps the default kRgb.
    if (info_size == kCoreHeaderBytes) {
        width = u16_at(bytes, info + 4);
        height = u16_at(bytes, info + 6);
        header.bit_count = u16_at(bytes, info + 10);
        palette_entry_bytes = 3;
    } else {
        width = static_cast<std::int32_t>(u32_at(bytes, info + 4));
        height = static_cast<std::int32_t>(u32_at(bytes, info + 8));
        header.bit_count = u16_at(bytes, info + 14);
        header.compression = u32_at(bytes, info + 16);
        colours_used = u32_at(bytes, info + 32);
    }
    if (height < 0) {
        header.top_down = true;
        height = -height;
    }
    if (width <= 0 || height <= 0) return bmp_failure(fmt::format("invalid size {}x{}", width, height));
    header.width = static_cast<std::uint32_t>(width);
    header.height = static_cast<std::uint32_t>(height);

    // Ties each compression to the depths it can have, so read_rle never meets another depth and
    // masks go only with 16 or 32 bits.
    switch (header.compression) {
        case kRgb: break;
        case kRle8:
            if (header.bit_count != 8) return bmp_failure("RLE8 needs 8 bits per pixel");
            break;
        case kRle4:
            if (header.bit_count != 4) return bmp_failure("RLE4 needs 4 bits per pixel");
            break;
        case kBitFields:
        case kAlphaBitFields:
            if (header.bit_count != 16 && header.bit_count != 32) return bmp_failure("bit masks need 16 or 32 bits");
            break;
        default: return bmp_failure(fmt::format("unsupported compression {}", header.compression));
    }
    switch (header.bit_count) {
        case 1:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32: break;
        default: return bmp_failure(fmt::format("unsupported bit depth {}", header.bit_count));
    }

    // Masks: in the header from version 2 on, else in the 12 (or 16) bytes after a 40-byte one.
    if (header.compression == kBitFields || header.compression == kAlphaBitFields) {
        const std::size_t count = header.compression == kAlphaBitFields ? 4 : 3;
        const std::size_t at = info + 40;
        // Three masks need a header of 52 bytes and four need one of 56. A header that long was
        // already checked against the file; masks that lie after a shorter one need their own
        // check.
        if (info_size >= 40 + 4 * count) {
            for (std::size_t i = 0; i < count; ++i) header.masks[i] = u32_at(bytes, at + 4 * i);
        } else {
            if (bytes.size() < at + 4 * count) return bmp_failure("file ends inside the header");
            for (std::size_t i = 0; i < count; ++i) header.masks[i] = u32_at(bytes, at + 4 * i);
        }
        // A header this long has an alpha mask even when the compression names only three masks.
        // After a 40-byte header with kBitFields it stays 0.
        if (info_size >= 56) header.masks[3] = u32_at(bytes, at + 12);
    } else if (header.bit_count == 16) {
        // Without masks in use, 16 bits are 5 each for red, green and blue, with the top bit
        // ignored.
        header.masks = {0x7C00, 0x03E0, 0x001F, 0};
    } else if (header.bit_count == 32) {
        header.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
    }

    if (header.bit_count <= 8) {
        const std::uint32_t most = 1u << header.bit_count;
        // A count of 0 means a full palette, and a larger one is cut to what the depth can index:
        // at 4 bits, 0 and 20 both give 16, while 10 stays 10.
        const std::uint32_t entries = colours_used == 0 || colours_used > most ? most : colours_used;
        const std::size_t at = info + info_size;
        // A palette cut short by the end of the file is accepted: only whole entries are read and
        // the others stay black.
        const std::size_t available = bytes.size() > at ? (bytes.size() - at) / palette_entry_bytes : 0;
        const std::size_t given = std::min<std::size_t>(entries, available);
        for (std::size_t i = 0; i < given; ++i) {
            const std::size_t entry = at + i * palette_entry_bytes;
            header.palette[i * 3] = bytes[entry + 2];
            header.palette[i * 3 + 1] = bytes[entry + 1];
            header.palette[i * 3 + 2] = bytes[entry];
        }
    }
    if (header.pixel_offset >= bytes.size()) return bmp_failure("file ends before the pixel data");
    return header;
}

// Output row y of the image for file row `row` (the file's rows run bottom-up unless top-down).
std::uint32_t image_row(const BmpHeader& header, std::uint32_t row) {
    // In a bottom-up image of height 10, file row 0 is image row 9 and file row 9 is image row 0.
    return header.top_down ? row : header.height - 1 - row;
}

// Writes exactly 3 bytes a pixel, so it fits only three-channel images; palette depths never get
// alpha in decode_bmp. The index must be below 256, and x and y inside the image.
void put_index(const BmpHeader& header, DecodedImage& image, std::size_t x, std::size_t y, std::size_t index) {
    std::uint8_t* out = image.data.data() + (y * header.width + x) * 3;
    std::memcpy(out, &header.palette[index * 3], 3);
}

Result<void> read_uncompressed(const BmpHeader& header, std::span<const std::uint8_t> pixels, DecodedImage& image) {
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes, and (120 + 31)
    // / 32 * 4 gives 16.
    const std::uint64_t stride = (std::uint64_t{header.width} * header.bit_count + 31) / 32 * 4;
    // Covers every read in the loops below. The product fits 64 bits even for the largest sizes
    // the header can give.
    if (stride * header.height > pixels.size()) return bmp_failure("file ends before the pixel data ends");
    const MaskChannel red(header.masks[0]), green(header.masks[1]), blue(header.masks[2]), alpha(header.masks[3]);
    const unsigned channels = image.channels;
    for (std::uint32_t row = 0; row < header.height; ++row) {
        const std::uint8_t* in = pixels.data() + stride * row;
        const std::uint32_t y = image_row(header, row);
        std::uint8_t* out = image.data.data() + std::size_t{y} * header.width * channels;
        for (std::size_t x = 0; x < header.width; ++x, out += channels) {
            switch (header.bit_count) {
                case 1:
                case 4:
                case 8: {
                    const unsigned per_byte = 8 / header.bit_count;
                    // The leftmost pixel sits in the highest bits of its byte: at 4 bits, x = 0
                    // shifts by 4 and x = 1 by 0; at 1 bit, x = 5 shifts by 2.
                    const auto shift = static_cast<unsigned>(8 - header.bit_count * (x % per_byte + 1));
                    const unsigned index = (in[x / per_byte] >> shift) & ((1u << header.bit_count) - 1);
                    put_index(header, image, x, y, index);
                    break;
                }
                case 24:
                    out[0] = in[x * 3 + 2];
                    out[1] = in[x * 3 + 1];
                    out[2] = in[x * 3];
                    break;
                default: {
                    const std::uint32_t value = header.bit_count == 16 ? u16_at(pixels, stride * row + x * 2)
                                                                       : u32_at(pixels, stride * row + x * 4);
                    out[0] = red.value(value);
                    out[1] = green.value(value);
                    out[2] = blue.value(value);
                    if (channels == 4) out[3] = alpha.value(value);
                }
            }
        }
    }
    return {};
}

// RLE8 and RLE4: runs and literal stretches of palette indexes, with escapes for the end of a
// line, the end of the image and a jump ahead. Pixels the data never reaches keep palette entry 0;
// runs that reach past a row's end are cut there.
Result<void> read_rle(const BmpHeader& header, std::span<const std::uint8_t> data, DecodedImage& image) {
    const bool four_bit = header.compression == kRle4;
    // Painted first because a jump, an early end of line or an early end of image leaves pixels
    // that nothing else would write.
    for (std::uint32_t y = 0; y < header.height; ++y) {
        for (std::uint32_t x = 0; x < header.width; ++x) put_index(header, image, x, y, 0);
    }
    std::size_t at = 0;
    std::uint32_t x = 0;
    std::uint32_t row = 0;
    const auto put = [&](unsigned index) {
        // Drops pixels outside the image but still moves x on, so a literal stretch that is too
        // long uses up all its bytes and the reader stays in step with the data.
        if (x < header.width && row < header.height) put_index(header, image, x, image_row(header, row), index);
        ++x;
    };
    while (row < header.height) {
        if (at + 2 > data.size()) return bmp_failure("file ends before the pixel data ends");
        const unsigned count = data[at];
        const unsigned value = data[at + 1];
        at += 2;
        if (count > 0) {
            // In RLE4 the two halves of the byte alternate, high one first: count 5 with value
            // 0x12 draws 1, 2, 1, 2, 1. A run does not wrap; the next row starts only with an
            // escape.
            for (unsigned i = 0; i < count && x < header.width; ++i) {
                put(four_bit ? (i % 2 == 0 ? value >> 4 : value & 0x0F) : value);
            }
            continue;
        }
        if (value == 0) {
            x = 0;
            ++row;
        } else if (value == 1) {
            return {};
        } else if (value == 2) {
            if (at + 2 > data.size()) return bmp_failure("file ends before the pixel data ends");
            // The jump moves right and on in file order, which is up the image when rows run
            // bottom-up. A jump past the last row ends the loop.
            x += data[at];
            row += data[at + 1];
            at += 2;
        } else {
            const std::size_t literal_bytes = four_bit ? (value + 1) / 2 : value;
            // Literal stretches are padded to an even number of bytes: 5 pixels take 3 bytes
            // padded to 4 in RLE4, and 5 padded to 6 in RLE8.
            const std::size_t padded = (literal_bytes + 1) / 2 * 2;
            if (at + padded > data.size()) return bmp_failure("file ends before the pixel data ends");
            for (unsigned i = 0; i < value; ++i) {
                const std::uint8_t byte = data[at + (four_bit ? i / 2 : i)];
                put(four_bit ? (i % 2 == 0 ? byte >> 4 : byte & 0x0F) : byte);
            }
            at += padded;
        }
    }
    return {};
}

}  // namespace

Result<DecodedImage> decode_bmp(std::span<const std::uint8_t> bytes) {
    auto header = read_header(bytes);
    if (!header) return header.failure();
    // Alpha only where a mask names it; a 32-bit file without one keeps padding in that byte.
    const bool has_alpha = header->masks[3] != 0 && (header->bit_count == 16 || header->bit_count == 32);
    const unsigned channels = has_alpha ? 4 : 3;
    const auto pixels = bytes.subspan(header->pixel_offset);
    // The length of RLE data says nothing certain about the image's size, so those files meet only
    // the cap, inside allocate_decoded_image.
    if (header->compression != kRle8 && header->compression != kRle4) {
        // Checked before the allocation, so that a few bytes claiming a large image take nothing.
        const std::uint64_t stride = (std::uint64_t{header->width} * header->bit_count + 31) / 32 * 4;
        auto size = checked_decode_size(header->width, header->height, channels, 1);
        if (!size) return size.failure();
        if (stride * header->height > pixels.size()) return bmp_failure("file ends before the pixel data ends");
    }
    auto allocated = allocate_decoded_image(header->width, header->height, channels, SampleType::U8);
    if (!allocated) return allocated.failure();
    DecodedImage image = std::move(allocated).value();
    const Result<void> read = header->compression == kRle8 || header->compression == kRle4
                                  ? read_rle(*header, pixels, image)
                                  : read_uncompressed(*header, pixels, image);
    if (!read) return read.failure();
    if (has_alpha) {
        // Files that fill the alpha mask with zeros everywhere mean an opaque image, not an empty one.
        bool any_alpha = false;
        // Looks at every fourth byte, the alpha, and stops at the first that is not 0. One such
        // pixel is enough to keep all alpha values as stored.
        for (std::size_t i = 3; i < image.data.size() && !any_alpha; i += 4) any_alpha = image.data[i] != 0;
        if (!any_alpha) {
            for (std::size_t i = 3; i < image.data.size(); i += 4) image.data[i] = 255;
        }
    }
    return image;
}

}  // namespace pixmoor
