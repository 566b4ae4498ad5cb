#include "processing/exif/orientation.hpp"

#include <optional>

#include "processing/exif/exif_segment.hpp"
#include "processing/exif/tiff_bytes.hpp"

namespace pixmoor {
namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShortType = 3;

// IFD0's Orientation when it is one SHORT, the only form that is read: its value, and where that
// value sits in the segment (inside the entry, which find_ifd_entry only returns whole).
struct OrientationValue {
    std::uint16_t value;
    std::size_t position;
    ByteOrder order;
};

std::optional<OrientationValue> find_orientation(std::span<const std::uint8_t> segment) {
    if (!is_exif_segment(segment)) return std::nullopt;
    const auto block = exif_tiff_block(segment);
    const auto header = read_tiff_header(block);
    if (!header) return std::nullopt;
    const TiffBytes tiff(block, header->order);
    const auto entry = find_ifd_entry(tiff, header->ifd0_offset, kOrientationTag);
    if (!entry || tiff.u16_at(*entry + 2) != kShortType || tiff.u32_at(*entry + 4) != 1u) return std::nullopt;
    return OrientationValue{*tiff.u16_at(*entry + 8), kExifSegmentHeaderSize + *entry + 8, header->order};
}

}  // namespace

Orientation read_exif_orientation(std::span<const std::uint8_t> segment) {
    const auto found = find_orientation(segment);
    if (!found || found->value < 2 || found->value > 8) return Orientation::AsStored;
    return static_cast<Orientation>(found->value);
}

Bytes with_upright_orientation(std::span<const std::uint8_t> segment) {
    Bytes result(segment.begin(), segment.end());
    if (const auto found = find_orientation(segment)) {
        put_u16(result, found->position, static_cast<std::uint16_t>(Orientation::AsStored), found->order);
    }
    return result;
}

}  // namespace pixmoor
