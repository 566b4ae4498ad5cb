/*
 * Puts an EXIF segment into a finished JPEG or JPEG XL file by copying the file around an
 * insertion point, without touching the image data. JPEG takes the whole segment, while JPEG XL
 * takes only its TIFF block, wrapped in a box. Both return a new buffer, and exif_box_growth gives
 * the bound that insert_exif_box reserves before it writes.
 */
#include "processing/exif/exif_insert.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "processing/exif/exif_segment.hpp"

namespace pixmoor {
namespace {

constexpr std::array<std::uint8_t, 12> kJxlSignatureBox = {0, 0, 0, 12, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
constexpr std::array<std::uint8_t, 20> kJxlFileTypeBox = {0,   0,   0, 20, 'f', 't', 'y', 'p', 'j', 'x',
                                                          'l', ' ', 0, 0,  0,   0,   'j', 'x', 'l', ' '};
constexpr std::size_t kBoxHeaderSize = 8;
constexpr std::size_t kExifOffsetSize = 4;

// The size is big-endian and counts the header itself: an Exif box with 100 bytes of TIFF holds 4
// + 100 and is written as 112.
void append_box_header(Bytes& out, std::uint64_t content_size, std::string_view type) {
    const std::uint64_t size = content_size + kBoxHeaderSize;
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(size >> shift));
    out.insert(out.end(), type.begin(), type.end());
}

void append_exif_box(Bytes& out, std::span<const std::uint8_t> tiff) {
    append_box_header(out, kExifOffsetSize + tiff.size(), "Exif");
    out.insert(out.end(), kExifOffsetSize, 0);
    out.insert(out.end(), tiff.begin(), tiff.end());
}

// Reads four bytes without a bounds check; the caller makes sure they exist.
std::uint32_t box_size_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
           bytes[at + 3];
}

}  // namespace

Bytes insert_exif_segment(std::span<const std::uint8_t> jpeg, std::span<const std::uint8_t> segment) {
    if (jpeg.size() < 2) return Bytes(jpeg.begin(), jpeg.end());
    std::size_t at = 2;
    if (jpeg.size() > 5 && jpeg[2] == 0xFF && jpeg[3] == 0xE0) {
        // The length field starts at offset 4 and counts its own two bytes, so a length of 16 puts
        // the segment at offset 20. The min keeps a length that runs past the end from moving the
        // copy outside the file.
        at = std::min(jpeg.size(), 4 + (std::size_t(jpeg[4]) << 8 | jpeg[5]));
    }
    Bytes out;
    out.reserve(jpeg.size() + segment.size());
    out.insert(out.end(), jpeg.begin(), jpeg.begin() + at);
    out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), jpeg.begin() + at, jpeg.end());
    return out;
}

Bytes insert_exif_box(std::span<const std::uint8_t> jxl, std::span<const std::uint8_t> segment) {
    // This has to come before exif_tiff_block, which cuts off the header without checking that
    // there is one.
    if (!is_exif_segment(segment)) return Bytes(jxl.begin(), jxl.end());
    const std::span<const std::uint8_t> tiff = exif_tiff_block(segment);
    Bytes out;
    out.reserve(jxl.size() + exif_box_growth(segment.size()));
    // A bare codestream starts with these two bytes and a container with a zero byte, so the two
    // cannot be confused.
    if (jxl.size() >= 2 && jxl[0] == 0xFF && jxl[1] == 0x0A) {
        out.insert(out.end(), kJxlSignatureBox.begin(), kJxlSignatureBox.end());
        out.insert(out.end(), kJxlFileTypeBox.begin(), kJxlFileTypeBox.end());
        append_exif_box(out, tiff);
        append_box_header(out, jxl.size(), "jxlc");
        out.insert(out.end(), jxl.begin(), jxl.end());
        return out;
    }
    const std::size_t after_file_type = kJxlSignatureBox.size() + kJxlFileTypeBox.size();
    // The size test comes first because the later ones read up to that offset. Of the file type
    // box only size and type are compared, not the brand.
    const bool container =
        jxl.size() >= after_file_type && std::equal(kJxlSignatureBox.begin(), kJxlSignatureBox.end(), jxl.begin()) &&
        box_size_at(jxl, kJxlSignatureBox.size()) == kJxlFileTypeBox.size() &&
        std::equal(kJxlFileTypeBox.begin() + 4, kJxlFileTypeBox.begin() + 8, jxl.begin() + kJxlSignatureBox.size() + 4);
    if (!container) return Bytes(jxl.begin(), jxl.end());
    out.insert(out.end(), jxl.begin(), jxl.begin() + after_file_type);
    append_exif_box(out, tiff);
    out.insert(out.end(), jxl.begin() + after_file_type, jxl.end());
    return out;
}

std::uint64_t exif_box_growth(std::uint64_t segment_size) {
    // A segment no longer than its header counts as no TIFF data, which also keeps the unsigned
    // subtraction from wrapping.
    const std::uint64_t tiff = segment_size > kExifSegmentHeaderSize ? segment_size - kExifSegmentHeaderSize : 0;
    // The bare codestream is the larger case: 100 bytes of TIFF add 12 + 20 + 8 + 4 + 100 + 8 =
    // 152, against 112 in an existing container.
    return kJxlSignatureBox.size() + kJxlFileTypeBox.size() + kBoxHeaderSize + kExifOffsetSize + tiff + kBoxHeaderSize;
}

}  // namespace pixmoor
