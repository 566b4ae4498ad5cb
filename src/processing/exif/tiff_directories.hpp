#pragma once
// A small reader and writer of the five directories that EXIF data lives in: IFD0, the EXIF
// IFD, the GPS IFD, the interoperability IFD and IFD1. Values are kept as raw bytes in the
// source's byte order and written back in that same order, so nothing is converted.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/buffer.hpp"
#include "processing/exif/tiff_bytes.hpp"

namespace pixmoor {

struct TiffField {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    Bytes value;  // count * type size bytes, in the directories' byte order
};

using TiffDirectory = std::vector<TiffField>;

// The directory pointers are not fields here: the writer makes them anew for the directories it
// lays out. A directory that is absent or empty is not written.
struct ExifDirectories {
    ByteOrder order = ByteOrder::Little;
    TiffDirectory ifd0;
    TiffDirectory exif;
    TiffDirectory gps;
    TiffDirectory interop;
    TiffDirectory ifd1;
};

// Reads the five directories of a TIFF file or block, leaving out the image-data locations
// (strips, tiles, thumbnail) of IFD0 and IFD1 and the three directory pointers. Entries of an
// unknown type or whose value lies outside the data are left out; a sub-directory that cannot
// be read, or that was already read, is left out. Nothing when the header or IFD0 cannot be
// read, or when the kept fields could not fit in max_block_size bytes.
std::optional<ExifDirectories> read_exif_directories(std::span<const std::uint8_t> data, std::size_t max_block_size);

// A TIFF block: header, then IFD0 (linked to IFD1 as its next directory), the EXIF, GPS,
// interoperability directories and IFD1, each followed by its values longer than 4 bytes; every
// directory and value starts on an even offset and entries are sorted by tag.
Bytes write_tiff_block(const ExifDirectories& directories);

}  // namespace pixmoor
