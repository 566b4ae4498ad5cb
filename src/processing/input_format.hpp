#pragma once
// The input formats: which files path expansion lists, by extension key; and for each the
// decoder and the metadata reader a job uses, chosen by what the file's first bytes say it is.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/buffer.hpp"
#include "base/result.hpp"
#include "processing/decode/content_format.hpp"
#include "processing/image.hpp"
#include "processing/job_budget.hpp"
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
    // A decoder that can stop part way asks stop_asked as it goes and, once that says so, ends with
    // a failure of kind Stopped.
    Result<DecodedInput> (*decode)(std::span<const std::uint8_t> bytes, std::optional<std::uint64_t> min_long_edge,
                                   const std::function<bool()>& stop_asked);
    // The EXIF segment, the colour profile, and with check_profile whether that is wide-gamut.
    InputMetadata (*read_metadata)(std::span<const std::uint8_t> bytes, bool check_profile);
    // The signature that names the format in a file's first bytes; Unknown where none does.
    ContentFormat content = ContentFormat::Unknown;
    // The largest file the format can need for the largest image a job may hold: a larger one is
    // refused before it is read. Twice the pixels' cap covers every lossless format's worst case
    // (stored deflate blocks, LZW on noise, a TIFF's other pages).
    std::uint64_t largest_file = 2 * JobBudget::kCap;
};

// The entry for an extension key (see extension_key); Other for every key no format claims,
// which decodes by the file's first bytes and reads no metadata. Path expansion goes by it.
const InputFormatEntry& input_format_for_extension(std::string_view key);

// The entry whose decoder and metadata reader a file of `size` bytes takes, from its first bytes
// (kContentSignatureBytes, or all of a shorter file) and its extension key: the format the bytes
// name, whatever the name says, or the extension's where they name none. Fails before the file
// is read: with "The image format could not be determined" when the bytes name no format and the
// extension's decoder reads only what they name, and with file_too_large's text when the file is
// larger than the format can need.
Result<const InputFormatEntry*> input_format_for_file(std::string_view key, std::span<const std::uint8_t> first_bytes,
                                                      std::uint64_t size);

}  // namespace pixmoor
