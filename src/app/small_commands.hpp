#pragma once
// The commands that give the page access to the machine: dropped paths to image files, the
// file manager, the settings file's place and the processor count.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace pixmoor {

struct ExpandResult {
    std::vector<std::string> files;
    std::uint32_t heic_count = 0;
};

// Dropped files and folders as the image files among them, sorted by their bytes; folders are
// looked into one level deep and output folders are skipped. File-system failures only make a
// path count as absent.
ExpandResult expand_paths(const std::vector<std::string>& paths);

// Whether a folder name is one the resizer gives its outputs ("JPEG_1920px", "PNG_fmt"), read
// byte-wise and case-sensitively.
bool is_output_folder_name(std::string_view folder_name);

// Shows the path in the file manager; a path that does not exist is not an error.
Result<void> open_folder(const std::string& path);

// Where settings.json lives: beside the executable when that folder is writable, otherwise in
// the user's settings folder; only the name, nothing is created.
std::string settings_path();

// The processor count, 1 when the system reports 0.
std::uint64_t cpu_core_count();

}  // namespace pixmoor
