#pragma once

#include <cstdint>
#include <string_view>

#include "base/buffer.hpp"
#include "base/result.hpp"
#include "processing/encoder/encoder_options.hpp"
#include "processing/image.hpp"

namespace pixmoor {

enum class ChromaSubsampling { S444, S422, S420 };

// "4:4:4" and "4:2:2" after trimming white space; anything else is 4:2:0.
ChromaSubsampling chroma_subsampling_for(std::string_view text);

// One complete JPEG file (baseline, or progressive when asked) from packed RGB8.
// Quality must be 1..100.
Result<Bytes> encode_jpeg(const Rgb8Image& image, std::uint8_t quality, const JpegOptions& options);

}  // namespace pixmoor
