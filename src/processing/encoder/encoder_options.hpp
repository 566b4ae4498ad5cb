#pragma once
// The per-format options a batch hands to its encoders.

#include <cstdint>
#include <string>

namespace pixmoor {

struct JpegOptions {
    bool progressive = true;
    std::string chroma_subsampling = "4:2:2";
};

struct PngOptions {
    std::uint8_t compression = 6;
};

struct WebpOptions {
    bool lossless = false;
};

struct AvifOptions {
    std::uint8_t speed = 10;
};

}  // namespace pixmoor
