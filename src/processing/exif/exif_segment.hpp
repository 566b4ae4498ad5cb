#pragma once
// EXIF data travels as one complete JPEG APP1 segment: FF E1, a big-endian length that counts
// itself and everything after it, "Exif\0\0", then a TIFF block whose offsets count from its
// own first byte.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "base/buffer.hpp"

namespace pixmoor {

// Marker, length and identifier in front of the TIFF block.
inline constexpr std::size_t kExifSegmentHeaderSize = 10;
// The largest TIFF block one segment holds: 0xFFFF minus the length field and "Exif\0\0".
inline constexpr std::size_t kMaxExifTiffBlock = 0xFFF7;

// True when bytes[at + 4, at + 10) is "Exif\0\0"; false when those bytes are not all there.
bool has_exif_identifier(std::span<const std::uint8_t> bytes, std::size_t at);

// FF E1, the identifier, and a TIFF block of at least one byte.
bool is_exif_segment(std::span<const std::uint8_t> segment);

// The TIFF block of a segment that is_exif_segment accepts.
std::span<const std::uint8_t> exif_tiff_block(std::span<const std::uint8_t> segment);

// The segment around a TIFF block; nothing when the block is too large for one segment.
std::optional<Bytes> make_exif_segment(std::span<const std::uint8_t> tiff_block);

}  // namespace pixmoor
