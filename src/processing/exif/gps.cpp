#include "processing/exif/gps.hpp"

#include <algorithm>

#include "processing/exif/exif_segment.hpp"
#include "processing/exif/tiff_bytes.hpp"

namespace pixmoor {
namespace {

constexpr std::uint16_t kGpsInfoTag = 0x8825;

// Zeroes [start, start + length) of the TIFF block, clipped to the block.
void zero_range(std::span<std::uint8_t> block, std::uint64_t start, std::uint64_t length) {
    if (start >= block.size()) return;
    const std::uint64_t end = std::min<std::uint64_t>(block.size(), start + length);
    std::fill(block.begin() + start, block.begin() + end, 0);
}

}  // namespace

Bytes remove_gps_info(std::span<const std::uint8_t> segment) {
    Bytes result(segment.begin(), segment.end());
    if (!is_exif_segment(segment)) return result;
    const auto block_in = exif_tiff_block(segment);
    if (block_in.size() < 8) return result;

    // Only the first two bytes choose the order: a block that is not quite TIFF is still cleaned.
    const TiffBytes tiff(block_in, block_in[0] == 'I' && block_in[1] == 'I' ? ByteOrder::Little : ByteOrder::Big);
    const std::uint64_t ifd0 = *tiff.u32_at(4);
    const auto gps_entry = find_ifd_entry(tiff, ifd0, kGpsInfoTag);
    if (!gps_entry) return result;

    const std::span<std::uint8_t> block(result.data() + kExifSegmentHeaderSize, block_in.size());
    const std::uint64_t gps_ifd = *tiff.u32_at(*gps_entry + 8);
    if (gps_ifd >= 8 && tiff.holds(gps_ifd, 2)) {
        const std::uint16_t entries = *tiff.u16_at(gps_ifd);
        // Values are read from the unchanged input, so clearing one cannot hide the next.
        for (std::uint64_t k = 0; k < entries; ++k) {
            const std::uint64_t entry = gps_ifd + 2 + kIfdEntrySize * k;
            if (!tiff.holds(entry, kIfdEntrySize)) break;
            const std::uint64_t value_size =
                std::uint64_t(*tiff.u32_at(entry + 4)) * tiff_type_size(*tiff.u16_at(entry + 2));
            if (value_size > 4) zero_range(block, *tiff.u32_at(entry + 8), value_size);
        }
        zero_range(block, gps_ifd, 2 + kIfdEntrySize * entries + 4);
    }
    remove_directory_entry(result, kExifSegmentHeaderSize, tiff, ifd0, *gps_entry);
    return result;
}

}  // namespace pixmoor
