#pragma once
// Bounds-checked access to a TIFF block (a TIFF file, or the body of an EXIF segment). Every
// position is taken in 64 bits, so an offset plus a count read from the data cannot wrap.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "base/buffer.hpp"

namespace pixmoor {

enum class ByteOrder : std::uint8_t { Little, Big };

inline constexpr std::uint16_t kTiffMagic = 42;
inline constexpr std::size_t kIfdEntrySize = 12;

// TIFF field types 1..12; 0 for any other type, whose value size is unknown.
std::uint32_t tiff_type_size(std::uint16_t type);

class TiffBytes {
public:
    TiffBytes(std::span<const std::uint8_t> data, ByteOrder order) : data_(data), order_(order) {}

    std::span<const std::uint8_t> data() const { return data_; }
    std::uint64_t size() const { return data_.size(); }
    ByteOrder order() const { return order_; }

    // True when [position, position + length) lies inside the data.
    bool holds(std::uint64_t position, std::uint64_t length) const {
        return position <= size() && length <= size() - position;
    }
    std::optional<std::uint16_t> u16_at(std::uint64_t position) const;
    std::optional<std::uint32_t> u32_at(std::uint64_t position) const;

private:
    std::span<const std::uint8_t> data_;
    ByteOrder order_;
};

// "II" or "MM", the number 42 in that order, and the offset of IFD0.
struct TiffHeader {
    ByteOrder order;
    std::uint32_t ifd0_offset;
};
std::optional<TiffHeader> read_tiff_header(std::span<const std::uint8_t> data);

// Position of the first entry with this tag in the directory at ifd_offset, scanning only the
// entries that lie wholly inside the data.
std::optional<std::uint64_t> find_ifd_entry(const TiffBytes& tiff, std::uint64_t ifd_offset, std::uint16_t tag);

// Removes the entry at `entry` from the directory at ifd_offset, in `out`, a copy of the TIFF
// block that starts at out[block_start]: the entries after it and the next-directory offset move
// up 12 bytes, the entry count drops by one and the 12 bytes freed at the directory's end are
// zeroed. Nothing else moves, so every offset into the block stays valid. A directory that runs
// past the end of the block is shifted as far as it lies inside. `entry` must be one of the
// directory's entries lying wholly inside the block (find_ifd_entry gives such).
void remove_directory_entry(Bytes& out, std::size_t block_start, const TiffBytes& tiff, std::uint64_t ifd_offset,
                            std::uint64_t entry);

void put_u16(Bytes& out, std::size_t position, std::uint16_t value, ByteOrder order);
void put_u32(Bytes& out, std::size_t position, std::uint32_t value, ByteOrder order);

}  // namespace pixmoor
