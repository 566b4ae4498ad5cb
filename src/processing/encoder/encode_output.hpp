#pragma once
// Picks the encoder for an output format and applies the batch's quality settings.

#include <cstdint>
#include <string>

#include "base/buffer.hpp"
#include "base/result.hpp"
#include "processing/encoder/encoder_options.hpp"
#include "processing/image.hpp"

namespace pixmoor {

struct EncodeSettings {
    std::string output_format;  // "jpeg", "png", "webp", "avif"; anything else is JPEG
    std::uint8_t quality = 85;
    JpegOptions jpeg;
    PngOptions png;
    WebpOptions webp;
    AvifOptions avif;
    std::string quality_mode;    // "filesize" turns on the size limit
    std::uint32_t target_kb = 0;  // the limit in KiB; 0 means none
};

Result<Bytes> encode_output(const Rgb8Image& image, const EncodeSettings& settings);

}  // namespace pixmoor
