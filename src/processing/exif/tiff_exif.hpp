#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "base/buffer.hpp"

namespace pixmoor {

// An EXIF segment built from a TIFF file's own directories (IFD0, EXIF, GPS, interoperability,
// IFD1) in the file's byte order, without any image data or its locations. A TIFF without an
// EXIF directory still gives its IFD0 fields. Nothing when the file is not a readable TIFF or
// the block would not fit one segment.
std::optional<Bytes> read_tiff_exif(std::span<const std::uint8_t> file);

// read_tiff_exif without IFD0's InterColorProfile (34675), for outputs whose pixels were
// converted from that profile to sRGB: carried along, it would have a viewer convert them twice.
std::optional<Bytes> read_tiff_exif_without_profile(std::span<const std::uint8_t> file);

}  // namespace pixmoor
