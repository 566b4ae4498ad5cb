/*
 * Turns a TIFF file's directories into an EXIF segment by reading them within the segment's size
 * limit, optionally dropping the colour profile field, and handing the rewritten block to
 * make_exif_segment.
 */
#include "processing/exif/tiff_exif.hpp"

#include "processing/exif/exif_segment.hpp"
#include "processing/exif/tiff_directories.hpp"

namespace pixmoor {
namespace {

constexpr std::uint16_t kInterColorProfileTag = 0x8773;

enum class ColourProfileTag : std::uint8_t { Keep, Leave };

std::optional<Bytes> tiff_exif(std::span<const std::uint8_t> file, ColourProfileTag profile_tag) {
    auto directories = read_exif_directories(file, kMaxExifTiffBlock);
    if (!directories) return std::nullopt;
    // Only IFD0 is searched; a field with this tag in another directory stays.
    if (profile_tag == ColourProfileTag::Leave) {
        std::erase_if(directories->ifd0, [](const TiffField& field) { return field.tag == kInterColorProfileTag; });
    }
    // Tested after the removal, so a file whose only field was the profile gives nothing rather
    // than a block with an empty IFD0.
    const bool has_fields = !directories->ifd0.empty() || !directories->exif.empty() || !directories->gps.empty() ||
                            !directories->interop.empty() || !directories->ifd1.empty();
    if (!has_fields) return std::nullopt;
    return make_exif_segment(write_tiff_block(*directories));
}

}  // namespace

std::optional<Bytes> read_tiff_exif(std::span<const std::uint8_t> file) {
    return tiff_exif(file, ColourProfileTag::Keep);
}

std::optional<Bytes> read_tiff_exif_without_profile(std::span<const std::uint8_t> file) {
    return tiff_exif(file, ColourProfileTag::Leave);
}

}  // namespace pixmoor
