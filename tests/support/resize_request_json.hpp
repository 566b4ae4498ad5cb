#pragma once
// The `req` argument of resize_images as the page sends it, for tests that call the command
// through its table; tests change the fields they are about.

#include <cstdint>
#include <string>
#include <vector>

#include "commands/json_read.hpp"

namespace pixmoor {

inline Json resize_request_json(const std::vector<std::string>& files, const std::vector<std::uint32_t>& sizes) {
    return {{"files", files},
            {"sizes", sizes},
            {"output_format", "jpeg"},
            {"quality_mode", "quality"},
            {"quality", 85},
            {"target_kb", 0},
            {"jpeg_opts", {{"progressive", true}, {"chroma_subsampling", "4:2:0"}}},
            {"png_opts", {{"compression", 6}}},
            {"webp_opts", {{"lossless", false}}},
            {"avif_opts", {{"speed", 10}}},
            {"resample", "lanczos3"},
            {"keep_metadata", "all"},
            {"heic_skipped", 0},
            {"format_only", false}};
}

}  // namespace pixmoor
