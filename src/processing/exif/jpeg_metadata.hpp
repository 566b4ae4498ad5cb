#pragma once
// What a JPEG input tells about itself before it is decoded: its EXIF segment, whether an
// embedded colour profile is a wide-gamut one, and the profile itself.

#include <cstdint>
#include <optional>
#include <span>

#include "base/buffer.hpp"

namespace pixmoor {

struct JpegMetadata {
    std::optional<Bytes> exif_segment;  // the first APP1 "Exif" segment, marker included
    bool wide_gamut = false;            // only ever set when the profile check was asked for
};

// Walks the marker segments from the start of the file up to the first frame header or scan,
// never into compressed data. Without check_profile it stops at the first EXIF segment; with it,
// each ICC_PROFILE chunk is tested on its own until one names a wide-gamut space. A segment
// whose length runs past the end of the file ends the walk.
JpegMetadata read_jpeg_metadata(std::span<const std::uint8_t> file, bool check_profile);

// The ICC profile carried in APP2 "ICC_PROFILE" chunks in front of the image data, put together
// in the order of their chunk numbers. Nothing when a chunk is missing, comes twice, names a
// different count or runs past the end of the file: half a profile is no profile.
std::optional<Bytes> read_jpeg_icc_profile(std::span<const std::uint8_t> file);

// The JPEG file with its first EXIF segment (the one read_jpeg_metadata finds) replaced by
// `exif`, or left out when there is none; with keep_xmp false its XMP segments (main and
// extended) are left out too. Every other byte stays, the compressed data untouched. A file
// without an EXIF segment gets none.
Bytes jpeg_with_exif_segment(std::span<const std::uint8_t> file, std::optional<std::span<const std::uint8_t>> exif,
                             bool keep_xmp);

}  // namespace pixmoor
