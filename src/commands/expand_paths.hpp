#pragma once
// Dropped files and folders as the image files among them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace pixmoor {

struct ExpandResult {
    std::vector<std::string> files;
    std::uint32_t heic_count = 0;
    // Image files left out because their path is not valid UTF-8: as text they could only be
    // listed with replacement characters, which name no file.
    std::uint32_t invalid_name_count = 0;
};

struct ExpandOptions {
    // Folders are looked into at every depth: hidden folders, output folders and folders
    // already listed (a link leading back up the tree) are left out.
    bool recursive = false;
    // More image files than this refuse the whole expansion with too_many_files_text.
    std::size_t max_files = 100'000;
};

// "画像が多すぎます: {max}件を超えるファイルは一度に扱えません".
std::string too_many_files_text(std::size_t max_files);

Result<ExpandResult> expand_paths(const std::vector<std::string>& paths, const ExpandOptions& options);

// Dropped files and folders as the image files among them, each file once (by its path's
// normal form, see normal_path), sorted by their bytes; folders are looked into one level deep
// and output folders are skipped. File-system failures only make a path count as absent.
ExpandResult expand_paths(const std::vector<std::string>& paths);

}  // namespace pixmoor
