#pragma once
// What a file's first bytes say it is, whatever it is called.

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/result.hpp"

namespace pixmoor {

// The formats the decoders read, each told by its signature: PNG, JPEG, WebP and TIFF (classic
// and BigTIFF) by their magic bytes, AVIF and HEIF by the brands of the ISO media ftyp box.
enum class ContentFormat : std::uint8_t { Unknown, Png, Jpeg, Webp, Tiff, Avif, Heif };

// The most first bytes content_format looks at.
inline constexpr std::size_t kContentSignatureBytes = 64;

// The format `first_bytes` (a file's first kContentSignatureBytes, or all of a shorter file)
// name; Unknown when they name none of them. An ftyp box listing an AVIF brand is AVIF, one
// listing another HEIF brand (HEIC, HEVC sequences, the generic image brands) is HEIF.
ContentFormat content_format(std::span<const std::uint8_t> first_bytes);

// "The image format could not be determined": the failure of a file whose first bytes name no
// format a decoder can read by them.
Failure format_not_determined();

}  // namespace pixmoor
