#pragma once
// Text helpers for names that arrive as raw bytes (file names on Linux need not be UTF-8).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pixmoor {

bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8, every invalid sequence replaced with U+FFFD (one per maximal invalid
// subpart, the usual convention).
std::string utf8_lossy(std::string_view bytes);

std::string ascii_lower(std::string_view text);

// The text without Unicode white space (as UTF-8) at either end.
std::string_view trim_white_space(std::string_view text);

// The bytes in base64 (RFC 4648, with "=" padding), as the page decodes it with atob.
std::string base64(std::span<const std::uint8_t> bytes);

}  // namespace pixmoor
