#pragma once

#include <cstdint>
#include <span>

#include "base/buffer.hpp"

namespace pixmoor {

// The encoded JPEG with the segment placed right after its APP0 segment when APP0 directly
// follows the start-of-image marker, otherwise right after the start-of-image marker. Neither
// input is checked further; under two bytes of JPEG come back unchanged.
Bytes insert_exif_segment(std::span<const std::uint8_t> jpeg, std::span<const std::uint8_t> segment);

// A JPEG XL file carrying the EXIF segment as an Exif box (a 4-byte offset of 0, then the
// segment's TIFF block): a bare codestream is put into a container (signature, file type, the
// Exif box, the codestream box); in a container the box goes right after the file type box.
// Anything else, or a segment that is not EXIF, comes back unchanged.
Bytes insert_exif_box(std::span<const std::uint8_t> jxl, std::span<const std::uint8_t> segment);

// How many bytes insert_exif_box adds at most to a file for a segment of segment_size bytes.
std::uint64_t exif_box_growth(std::uint64_t segment_size);

}  // namespace pixmoor
