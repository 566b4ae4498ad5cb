#pragma once
// The page built into the program: each file stored Brotli-compressed with its content type,
// served from the page origin and never read from disk.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace pixmoor::shell {

struct EmbeddedFile {
    std::string_view name;  // relative to the page folder, e.g. "index.html"
    std::string_view content_type;
    const std::uint8_t* compressed;
    std::size_t compressed_size;
    std::size_t size;  // once decompressed
};

// Every file of the page, generated at build time.
std::span<const EmbeddedFile> embedded_page_files();

// Header sent with every page file: only the page's own origin may provide anything.
inline constexpr std::string_view kContentSecurityPolicy = "default-src 'self'";

// The file a request path names: "/" and "" give index.html; a leading "/" is dropped.
// None for a name that is not part of the page.
const EmbeddedFile* find_page_file(std::string_view request_path);

Result<std::string> decompress_page_file(const EmbeddedFile& file);

}  // namespace pixmoor::shell
