#pragma once
// What a HEIF input tells about itself before it is decoded: the EXIF and the colour profile of
// its primary image. Nothing here fails: a file libheif cannot read gives nothing.

#include <cstdint>
#include <optional>
#include <span>

#include "base/buffer.hpp"

namespace pixmoor {

// The primary image's Exif item as one APP1 segment, Orientation set to 1: the decoder turns the
// pixels by the file's rotation and mirror boxes, so a carried tag must not turn them once more.
// Nothing when the item is missing, holds no TIFF block, or is too large for one segment.
std::optional<Bytes> read_heif_exif(std::span<const std::uint8_t> file);

// The ICC profile of the primary image's colour box ('prof' or 'rICC'), taken before an nclx box
// when the file has both; for an nclx box alone, the profile its primaries and transfer describe
// (rgb_profile_for_cicp: nothing for sRGB's primaries, PQ, HLG), so that both kinds of box reach
// the same conversion.
std::optional<Bytes> read_heif_icc_profile(std::span<const std::uint8_t> file);

}  // namespace pixmoor
