#include "processing/exif/orientation.hpp"

#include "processing/exif/exif_segment.hpp"
#include "processing/exif/tiff_bytes.hpp"

namespace pixmoor {
namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShortType = 3;

}  // namespace

Orientation read_exif_orientation(std::span<const std::uint8_t> segment) {
    if (!is_exif_segment(segment)) return Orientation::AsStored;
    const auto block = exif_tiff_block(segment);
    const auto header = read_tiff_header(block);
    if (!header) return Orientation::AsStored;
    const TiffBytes tiff(block, header->order);
    const auto entry = find_ifd_entry(tiff, header->ifd0_offset, kOrientationTag);
    if (!entry || tiff.u16_at(*entry + 2) != kShortType || tiff.u32_at(*entry + 4) != 1u) {
        return Orientation::AsStored;
    }
    const std::uint16_t value = *tiff.u16_at(*entry + 8);
    return value >= 2 && value <= 8 ? static_cast<Orientation>(value) : Orientation::AsStored;
}

}  // namespace pixmoor
