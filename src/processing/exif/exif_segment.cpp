/*
 * Recognises, unwraps and builds the JPEG APP1 segment that holds EXIF: marker, length,
 * identifier, then the TIFF block.
 */
#include "processing/exif/exif_segment.hpp"

#include <algorithm>

namespace pixmoor {
namespace {

constexpr std::uint8_t kExifIdentifier[6] = {'E', 'x', 'i', 'f', 0, 0};

}  // namespace

// The position is that of the marker, four bytes before the identifier. Testing it against the
// size first keeps the subtraction from wrapping.
bool has_exif_identifier(std::span<const std::uint8_t> bytes, std::size_t at) {
    if (at > bytes.size() || bytes.size() - at < kExifSegmentHeaderSize) return false;
    return std::equal(std::begin(kExifIdentifier), std::end(kExifIdentifier), bytes.begin() + at + 4);
}

bool is_exif_segment(std::span<const std::uint8_t> segment) {
    return segment.size() > kExifSegmentHeaderSize && segment[0] == 0xFF && segment[1] == 0xE1 &&
           has_exif_identifier(segment, 0);
}

// A view into the caller's bytes, valid only as long as they are; the segment must be at least a
// header long.
std::span<const std::uint8_t> exif_tiff_block(std::span<const std::uint8_t> segment) {
    return segment.subspan(kExifSegmentHeaderSize);
}

std::optional<Bytes> make_exif_segment(std::span<const std::uint8_t> tiff_block) {
    if (tiff_block.size() > kMaxExifTiffBlock) return std::nullopt;
    // Counts the two length bytes and the identifier but not the marker: 100 bytes of TIFF give
    // 108.
    const std::size_t length = tiff_block.size() + 8;
    Bytes segment = {0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length & 0xFF)};
    segment.insert(segment.end(), std::begin(kExifIdentifier), std::end(kExifIdentifier));
    segment.insert(segment.end(), tiff_block.begin(), tiff_block.end());
    return segment;
}

}  // namespace pixmoor
