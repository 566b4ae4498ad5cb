#pragma once
// The input formats by extension key: which files path expansion lists, and for each the
// decoder and the metadata reader a job uses.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/buffer.hpp"
#include "base/result.hpp"
#include "processing/image.hpp"
#include "processing/turn_upright.hpp"

namespace pixmoor {

enum class InputFormat : std::uint8_t { Jpeg, Png, Tiff, Webp, Avif, Heic, Bmp, Gif, Jxl, Other };

// What path expansion does with a file of the format.
enum class PathExpansion : std::uint8_t {
    Listed,       // an image to convert
    CountedHeic,  // counted and left out: the libheif found at run time has no HEVC decoder
    Ignored,      // not an image
};

// A decoded input and the size its file stores, which differ when the decode was shrunk; and how
// the pixels turn upright by the container's own rotation and mirror boxes, for a decoder that
// leaves those to the pipeline.
struct DecodedInput {
    DecodedImage image;
    Dimensions stored;
    Orientation orientation = Orientation::AsStored;
    std::uint32_t frames_left_out = 0;  // frames of an animation after the one decoded
};

// What an input tells about itself before it is decoded.
struct InputMetadata {
    std::optional<Bytes> exif_segment;  // one complete APP1 "Exif" segment, marker included
    bool wide_gamut = false;            // only ever set when the profile check was asked for
    std::optional<Bytes> icc_profile;   // the embedded colour profile, read in every job
};

struct InputFormatEntry {
    InputFormat format;
    std::vector<std::string_view> extension_keys;  // lower case, without the dot
    PathExpansion expansion;
    // Decodes the file, the last of the decodes a file's plan tries (file_plan.hpp: a JPEG's
    // streamed and TurboJPEG decodes come first, and this is libjpeg whole); a decoder that can
    // shrink while decoding starts from no smaller than min_long_edge on the longer edge, when given.
    Result<DecodedInput> (*decode)(std::span<const std::uint8_t> bytes, std::optional<std::uint64_t> min_long_edge);
    // The EXIF segment, the colour profile, and with check_profile whether that is wide-gamut.
    InputMetadata (*read_metadata)(std::span<const std::uint8_t> bytes, bool check_profile);
};

// The entry for an extension key (see extension_key); Other for every key no format claims,
// which decodes by the file's first bytes and reads no metadata.
const InputFormatEntry& input_format_for_extension(std::string_view key);

}  // namespace pixmoor
