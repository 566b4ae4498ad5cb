#include "processing/input_format.hpp"

#include <algorithm>
#include <array>

#include "processing/colour/srgb_conversion.hpp"
#include "processing/decode/decode.hpp"
#include "processing/exif/heif_metadata.hpp"
#include "processing/exif/icc_profile.hpp"
#include "processing/exif/jpeg_metadata.hpp"
#include "processing/exif/tiff_exif.hpp"

namespace pixmoor {
namespace {

DecodedInput at_stored_size(DecodedImage&& image) {
    const Dimensions stored{image.width, image.height};
    return {std::move(image), stored};
}

Result<DecodedInput> by_first_bytes(std::span<const std::uint8_t> bytes, std::optional<std::uint64_t>,
                                    const std::function<bool()>&) {
    auto image = decode_image(bytes);
    if (!image) return image.failure();
    return at_stored_size(std::move(image).value());
}

// libjpeg, which reads every colour model and every scan layout, shrinks in its inverse DCT as
// TurboJPEG does and stops when asked.
Result<DecodedInput> jpeg_by_libjpeg(std::span<const std::uint8_t> bytes, std::optional<std::uint64_t> min_long_edge,
                                     const std::function<bool()>& stop_asked) {
    auto jpeg = decode_jpeg_shrunk(bytes, min_long_edge, stop_asked);
    if (!jpeg) return jpeg.failure();
    return DecodedInput{std::move(jpeg->image), {jpeg->stored_width, jpeg->stored_height}};
}

Result<DecodedInput> heif_by_libheif(std::span<const std::uint8_t> bytes, std::optional<std::uint64_t>,
                                     const std::function<bool()>&) {
    auto image = decode_heif(bytes);
    if (!image) return image.failure();
    return at_stored_size(std::move(image).value());
}

// libavif first; what it refuses (files of newer encoders among them) libheif tries before the
// job fails, and then libavif's reason is the one reported, unless libheif read the file and
// found it too large for the cap: libavif stops at its own size limit with a parse error.
Result<DecodedInput> avif_by_libavif_then_libheif(std::span<const std::uint8_t> bytes,
                                                  std::optional<std::uint64_t> min_long_edge,
                                                  const std::function<bool()>& stop_asked) {
    auto avif = decode_avif(bytes);
    if (avif) {
        DecodedInput input = at_stored_size(std::move(avif->image));
        input.orientation = avif->orientation;
        return input;
    }
    auto heif = heif_by_libheif(bytes, min_long_edge, stop_asked);
    if (heif || heif.kind() == FailureKind::OverMemoryCap) return heif;
    return avif.failure();
}

template <Result<DecodedImage> (*decode)(std::span<const std::uint8_t>)>
Result<DecodedInput> whole_image(std::span<const std::uint8_t> bytes, std::optional<std::uint64_t>,
                                 const std::function<bool()>&) {
    auto image = decode(bytes);
    if (!image) return image.failure();
    return at_stored_size(std::move(image).value());
}

// An animated GIF is converted as its first frame; the others are counted for the log.
Result<DecodedInput> gif_first_frame(std::span<const std::uint8_t> bytes, std::optional<std::uint64_t>,
                                     const std::function<bool()>&) {
    auto gif = decode_gif(bytes);
    if (!gif) return gif.failure();
    DecodedInput input = at_stored_size(std::move(gif->image));
    input.frames_left_out = gif->frames - 1;
    return input;
}

InputMetadata no_metadata(std::span<const std::uint8_t>, bool) { return {}; }

InputMetadata jpeg_metadata(std::span<const std::uint8_t> bytes, bool check_profile) {
    JpegMetadata metadata = read_jpeg_metadata(bytes, check_profile);
    return {std::move(metadata.exif_segment), metadata.wide_gamut, read_jpeg_icc_profile(bytes)};
}

// Formats whose EXIF and colour profile are read apart: the profile is handed on, and with
// check_profile tested for a wide gamut.
template <std::optional<Bytes> (*read_exif)(std::span<const std::uint8_t>),
          std::optional<Bytes> (*read_icc_profile)(std::span<const std::uint8_t>)>
InputMetadata exif_and_profile(std::span<const std::uint8_t> bytes, bool check_profile) {
    InputMetadata metadata{read_exif(bytes), false, read_icc_profile(bytes)};
    metadata.wide_gamut = check_profile && metadata.icc_profile && is_wide_gamut_profile(*metadata.icc_profile);
    return metadata;
}

// A TIFF's profile is also a tag of its IFD0, which travels in the carried EXIF: once the pixels
// are converted from it to sRGB it must not, or a viewer that reads it converts them twice.
InputMetadata tiff_metadata(std::span<const std::uint8_t> bytes, bool check_profile) {
    InputMetadata metadata{std::nullopt, false, read_tiff_icc_profile(bytes)};
    const bool converted = metadata.icc_profile && converts_to_srgb(*metadata.icc_profile);
    metadata.exif_segment = converted ? read_tiff_exif_without_profile(bytes) : read_tiff_exif(bytes);
    metadata.wide_gamut = check_profile && metadata.icc_profile && is_wide_gamut_profile(*metadata.icc_profile);
    return metadata;
}

constexpr auto heif_metadata = &exif_and_profile<read_heif_exif, read_heif_icc_profile>;

InputMetadata png_metadata(std::span<const std::uint8_t> bytes, bool) {
    return {std::nullopt, false, read_png_icc_profile(bytes)};
}

InputMetadata webp_metadata(std::span<const std::uint8_t> bytes, bool) {
    return {std::nullopt, false, read_webp_icc_profile(bytes)};
}

// An AVIF's colour box is a HEIF one; libheif reads it whichever library decodes the pixels.
InputMetadata avif_metadata(std::span<const std::uint8_t> bytes, bool) {
    return {std::nullopt, false, read_heif_icc_profile(bytes)};
}

InputMetadata jxl_metadata(std::span<const std::uint8_t> bytes, bool check_profile) {
    JxlMetadata metadata = read_jxl_metadata(bytes);
    InputMetadata input{std::move(metadata.exif_segment), false, std::move(metadata.icc_profile)};
    input.wide_gamut = check_profile && input.icc_profile && is_wide_gamut_profile(*input.icc_profile);
    return input;
}

// HEIC files are images only where the libheif the program runs with decodes HEVC.
PathExpansion heic_expansion() { return heif_decodes_hevc() ? PathExpansion::Listed : PathExpansion::CountedHeic; }

// Whether a file of the entry's name whose first bytes name no format cannot be of it: the
// general decoder would say so only after the whole file was read. AVIF and HEIF are left to
// their libraries, which say in their own words what they miss (an ftyp box, its brands).
bool told_by_magic_bytes(const InputFormatEntry& entry) {
    switch (entry.content) {
        case ContentFormat::Png:
        case ContentFormat::Jpeg:
        case ContentFormat::Webp:
        case ContentFormat::Tiff: return true;
        case ContentFormat::Avif:
        case ContentFormat::Heif: return false;
        case ContentFormat::Unknown: break;
    }
    return entry.format == InputFormat::Other;
}

const std::array<InputFormatEntry, 10>& input_formats() {
    // Built on first use, once the libheif the program runs with can be asked.
    static const std::array<InputFormatEntry, 10> formats = {{
        // Quality 100 without chroma subsampling stores noise in 4.1 bytes a pixel, and the largest
        // image a job decodes has kCap / 3 pixels: 700 MiB.
        {InputFormat::Jpeg,
         {"jpg", "jpeg"},
         PathExpansion::Listed,
         &jpeg_by_libjpeg,
         &jpeg_metadata,
         ContentFormat::Jpeg,
         3 * JobBudget::kCap / 2},
        {InputFormat::Png, {"png"}, PathExpansion::Listed, &by_first_bytes, &png_metadata, ContentFormat::Png},
        {InputFormat::Tiff,
         {"tif", "tiff"},
         PathExpansion::Listed,
         &by_first_bytes,
         &tiff_metadata,
         ContentFormat::Tiff},
        {InputFormat::Webp, {"webp"}, PathExpansion::Listed, &by_first_bytes, &webp_metadata, ContentFormat::Webp},
        {InputFormat::Avif,
         {"avif"},
         PathExpansion::Listed,
         &avif_by_libavif_then_libheif,
         &avif_metadata,
         ContentFormat::Avif},
        {InputFormat::Heic,
         {"heic", "heif", "hif"},
         heic_expansion(),
         &heif_by_libheif,
         heif_metadata,
         ContentFormat::Heif},
        {InputFormat::Bmp, {"bmp"}, PathExpansion::Listed, &whole_image<decode_bmp>, &no_metadata},
        {InputFormat::Gif, {"gif"}, PathExpansion::Listed, &gif_first_frame, &no_metadata},
        {InputFormat::Jxl, {"jxl"}, PathExpansion::Listed, &whole_image<decode_jxl>, &jxl_metadata},
        {InputFormat::Other, {}, PathExpansion::Ignored, &by_first_bytes, &no_metadata},
    }};
    return formats;
}

}  // namespace

const InputFormatEntry& input_format_for_extension(std::string_view key) {
    const auto& formats = input_formats();
    for (const InputFormatEntry& entry : formats) {
        if (std::ranges::find(entry.extension_keys, key) != entry.extension_keys.end()) return entry;
    }
    return formats.back();
}

Result<const InputFormatEntry*> input_format_for_file(std::string_view key, std::span<const std::uint8_t> first_bytes,
                                                      std::uint64_t size) {
    const InputFormatEntry* entry = &input_format_for_extension(key);
    const ContentFormat content = content_format(first_bytes);
    const auto& formats = input_formats();
    if (const auto named = std::ranges::find(formats, content, &InputFormatEntry::content);
        content != ContentFormat::Unknown && named != formats.end()) {
        entry = &*named;
    } else if (told_by_magic_bytes(*entry)) {
        return format_not_determined();
    }
    if (size > entry->largest_file) return file_too_large(size, entry->largest_file);
    return entry;
}

}  // namespace pixmoor
