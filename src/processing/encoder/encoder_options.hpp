#pragma once
// The per-format options a batch hands to its encoders, already typed: the request's texts
// were read into them once, where the batch starts.

#include <cstdint>

namespace pixmoor {

enum class ChromaSubsampling : std::uint8_t { S444, S422, S420 };

struct JpegOptions {
    bool progressive = true;
    ChromaSubsampling chroma_subsampling = ChromaSubsampling::S422;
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

struct JxlOptions {
    std::uint8_t effort = 7;  // libjxl's 1 (fastest) .. 9 (smallest)
    bool lossless = false;
    // A JPEG converted at its own size is carried over from its coefficients, restorable byte
    // for byte, instead of being decoded and encoded again.
    bool recompress_jpeg = true;
};

// Every format's options: a batch carries all of them, its output format picks one.
struct EncoderOptions {
    JpegOptions jpeg;
    PngOptions png;
    WebpOptions webp;
    AvifOptions avif;
    JxlOptions jxl;
};

}  // namespace pixmoor
