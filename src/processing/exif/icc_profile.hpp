#pragma once
// Embedded colour profiles: read from each container that carries one, and named wide-gamut ones
// recognised so that the batch can count them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "base/buffer.hpp"

namespace pixmoor {

// The largest profile read from a compressed chunk: what 255 JPEG chunks can hold. A chunk that
// inflates to more is taken for no profile rather than inflated on.
inline constexpr std::size_t kMaxCompressedIccProfile = std::size_t{255} * 65519;

// True when the profile holds one of the wide-gamut names ("AdobeRGB", "Adobe RGB", "ROMM RGB",
// "ProPhoto", "Wide Gamut", "WideGamut") anywhere in its bytes, as single-byte text or as
// big-endian UTF-16 text. Profiles under 8 bytes never match.
bool is_wide_gamut_profile(std::span<const std::uint8_t> profile);

// A copy of the InterColorProfile (34675) value of a TIFF file's IFD0, or nothing when the file
// is not a TIFF, has no such entry, or the value lies outside the file. The entry's count is
// taken as the size in bytes, whatever its type says.
std::optional<Bytes> read_tiff_icc_profile(std::span<const std::uint8_t> file);

// The inflated profile of a PNG's iCCP chunk, which comes before the image data. Nothing when
// there is none, or when its CRC, its compression or its inflated size is wrong.
std::optional<Bytes> read_png_icc_profile(std::span<const std::uint8_t> file);

// A copy of the ICCP chunk of an extended WebP file whose VP8X header announces it. Nothing when
// there is none, or when a chunk before it runs past the end of the file.
std::optional<Bytes> read_webp_icc_profile(std::span<const std::uint8_t> file);

}  // namespace pixmoor
