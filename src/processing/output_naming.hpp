#pragma once
// Where an output goes: a folder beside its input named after the format and size
// ("JPEG_1920px", "PNG_fmt"), the input's stem plus the format's extension.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "processing/encoder/output_format.hpp"

namespace pixmoor {

// "{label}_{size}px", or "{label}_fmt" in format-only mode.
std::string output_folder_name(OutputFormat format, std::uint32_t size, bool format_only);

// Whether a folder name has the shape output folders are given: ending in "_fmt", or in digits
// plus "px" with nothing or "_" before the digits ("JPEG_1920px", "800px"), read byte-wise and
// case-sensitively. Any label counts, so the outputs of every format and version are known.
bool is_output_folder_name(std::string_view folder_name);

// Where a job's output folder goes: the input's parent, and the folder's name in it.
struct OutputFolderPlace {
    std::string parent;
    std::string name;

    std::string path() const;
};

// Fails with "No parent dir".
Result<OutputFolderPlace> output_folder_place(std::string_view input_path, std::uint32_t size, OutputFormat format,
                                              bool format_only);

// The input's stem (invalid UTF-8 replaced with U+FFFD) plus the format's extension.
// Fails with "No file stem".
Result<std::string> output_file_name(std::string_view input_path, OutputFormat format);

}  // namespace pixmoor
