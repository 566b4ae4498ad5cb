#pragma once
// Where an output goes: a folder beside its input named after the format and size
// ("JPEG_1920px", "PNG_fmt"), the input's stem plus the format's extension.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace pixmoor {

struct OutputFormat {
    std::string_view label;      // "JPEG", "PNG", "WebP", "AVIF"
    std::string_view extension;  // ".jpg", ".png", ".webp", ".avif"
};

// The four formats by their exact request value; any other value is JPEG.
OutputFormat output_format_for(std::string_view output_format);

// "{label}_{size}px", or "{label}_fmt" in format-only mode.
std::string output_folder_name(std::string_view output_format, std::uint32_t size, bool format_only);

// The input's parent joined with the folder name. Fails with "No parent dir".
Result<std::string> output_dir(std::string_view input_path, std::uint32_t size,
                               std::string_view output_format, bool format_only);

// The input's stem (invalid UTF-8 replaced with U+FFFD) plus the format's extension.
// Fails with "No file stem".
Result<std::string> output_file_name(std::string_view input_path, std::string_view output_format);

// Creates the folder and every missing ancestor; an existing folder, also one made at the same
// moment by another job, is success.
Result<void> create_output_dir(const std::string& path);

}  // namespace pixmoor
