#pragma once
// Dropped files and folders as the image files among them.

#include <cstdint>
#include <string>
#include <vector>

namespace pixmoor {

struct ExpandResult {
    std::vector<std::string> files;
    std::uint32_t heic_count = 0;
    // Image files left out because their path is not valid UTF-8: as text they could only be
    // listed with replacement characters, which name no file.
    std::uint32_t invalid_name_count = 0;
};

// Dropped files and folders as the image files among them, each file once (by its path's
// normal form, see normal_path), sorted by their bytes; folders are looked into one level deep
// and output folders are skipped. File-system failures only make a path count as absent.
ExpandResult expand_paths(const std::vector<std::string>& paths);

}  // namespace pixmoor
