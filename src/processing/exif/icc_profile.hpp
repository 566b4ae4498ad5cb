#pragma once
// Colour profiles are only looked at, never applied: a wide-gamut input is counted so that the
// page can warn that its colours will look different on the web.

#include <cstdint>
#include <optional>
#include <span>

#include "base/buffer.hpp"

namespace pixmoor {

// True when the profile holds one of the wide-gamut names ("AdobeRGB", "Adobe RGB", "ROMM RGB",
// "ProPhoto", "Wide Gamut", "WideGamut") as single-byte text anywhere in its bytes. A name
// stored only in two-byte characters is not found. Profiles under 8 bytes never match.
bool is_wide_gamut_profile(std::span<const std::uint8_t> profile);

// A copy of the InterColorProfile (34675) value of a TIFF file's IFD0, or nothing when the file
// is not a TIFF, has no such entry, or the value lies outside the file. The entry's count is
// taken as the size in bytes, whatever its type says.
std::optional<Bytes> read_tiff_icc_profile(std::span<const std::uint8_t> file);

}  // namespace pixmoor
