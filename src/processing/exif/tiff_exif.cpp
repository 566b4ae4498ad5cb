#include "processing/exif/tiff_exif.hpp"

#include "processing/exif/exif_segment.hpp"
#include "processing/exif/tiff_directories.hpp"

namespace pixmoor {

std::optional<Bytes> read_tiff_exif(std::span<const std::uint8_t> file) {
    const auto directories = read_exif_directories(file, kMaxExifTiffBlock);
    if (!directories) return std::nullopt;
    const bool has_fields = !directories->ifd0.empty() || !directories->exif.empty() || !directories->gps.empty() ||
                            !directories->interop.empty() || !directories->ifd1.empty();
    if (!has_fields) return std::nullopt;
    return make_exif_segment(write_tiff_block(*directories));
}

}  // namespace pixmoor
