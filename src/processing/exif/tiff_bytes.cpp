/*
 * Reads and writes numbers of either byte order in a TIFF block, and finds or removes directory
 * entries. Positions count from the block's first byte. Reads are checked and give nothing outside
 * the block; the put functions write unchecked, so their callers must first establish that the
 * position exists.
 */
#include "processing/exif/tiff_bytes.hpp"

#include <algorithm>

namespace pixmoor {

std::uint32_t tiff_type_size(std::uint16_t type) {
    switch (type) {
        case 1:
        case 2:
        case 6:
        case 7: return 1;  // BYTE, ASCII, SBYTE, UNDEFINED
        case 3:
        case 8: return 2;  // SHORT, SSHORT
        case 4:
        case 9:
        case 11: return 4;  // LONG, SLONG, FLOAT
        case 5:
        case 10:
        case 12: return 8;  // RATIONAL, SRATIONAL, DOUBLE
        // An unlisted type makes count times size 0, so remove_gps_info follows no offset for it.
        default: return 0;
    }
}

std::optional<std::uint16_t> TiffBytes::u16_at(std::uint64_t position) const {
    if (!holds(position, 2)) return std::nullopt;
    const std::uint16_t a = data_[position];
    const std::uint16_t b = data_[position + 1];
    return static_cast<std::uint16_t>(order_ == ByteOrder::Little ? (a | b << 8) : (a << 8 | b));
}

std::optional<std::uint32_t> TiffBytes::u32_at(std::uint64_t position) const {
    if (!holds(position, 4)) return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t byte = data_[position + (order_ == ByteOrder::Little ? 3 - i : i)];
        value = value << 8 | byte;
    }
    return value;
}

std::optional<TiffHeader> read_tiff_header(std::span<const std::uint8_t> data) {
    // Eight bytes cover the whole header, which is why the offset at 4 can be dereferenced below
    // without a test.
    if (data.size() < 8 || data[0] != data[1] || (data[0] != 'I' && data[0] != 'M')) return std::nullopt;
    const TiffBytes tiff(data, data[0] == 'I' ? ByteOrder::Little : ByteOrder::Big);
    if (tiff.u16_at(2) != kTiffMagic) return std::nullopt;
    return TiffHeader{tiff.order(), *tiff.u32_at(4)};
}

std::optional<std::uint64_t> find_ifd_entry(const TiffBytes& tiff, std::uint64_t ifd_offset, std::uint16_t tag) {
    const auto count = tiff.u16_at(ifd_offset);
    if (!count) return std::nullopt;
    for (std::uint64_t k = 0; k < *count; ++k) {
        // In 64 bits, a 32-bit directory offset plus 65535 entries cannot wrap.
        const std::uint64_t entry = ifd_offset + 2 + kIfdEntrySize * k;
        if (!tiff.holds(entry, kIfdEntrySize)) return std::nullopt;
        if (tiff.u16_at(entry) == tag) return entry;
    }
    return std::nullopt;
}

// `entry` must come from find_ifd_entry on this directory, which makes the count at least 1.
// `block_start` is where the TIFF block begins in `out`.
void remove_directory_entry(Bytes& out, std::size_t block_start, const TiffBytes& tiff, std::uint64_t ifd_offset,
                            std::uint64_t entry) {
    const std::uint16_t count = *tiff.u16_at(ifd_offset);
    // Entries, then the 4-byte offset of the next directory.
    const std::uint64_t directory_end = std::min(ifd_offset + 2 + kIfdEntrySize * count + 4, tiff.size());
    const auto at = [&](std::uint64_t position) {
        return out.begin() + static_cast<std::ptrdiff_t>(block_start + position);
    };
    // With three entries at offset 8 the directory ends at 50. Removing the first, at 10, moves
    // bytes 22 to 49 down to 10, and 38 to 49 are zeroed. The ranges overlap, which std::copy
    // allows because the destination starts first.
    std::copy(at(entry + kIfdEntrySize), at(directory_end), at(entry));
    std::fill(at(directory_end - kIfdEntrySize), at(directory_end), std::uint8_t{0});
    put_u16(out, block_start + ifd_offset, static_cast<std::uint16_t>(count - 1), tiff.order());
}

void put_u16(Bytes& out, std::size_t position, std::uint16_t value, ByteOrder order) {
    const std::uint8_t low = value & 0xFF, high = value >> 8;
    out[position] = order == ByteOrder::Little ? low : high;
    out[position + 1] = order == ByteOrder::Little ? high : low;
}

void put_u32(Bytes& out, std::size_t position, std::uint32_t value, ByteOrder order) {
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t byte = (value >> (8 * i)) & 0xFF;
        // Byte i counts from the least significant, so big-endian order stores it at 3 - i.
        out[position + (order == ByteOrder::Little ? i : 3 - i)] = byte;
    }
}

}  // namespace pixmoor
