// An EXIF segment rebuilt from a TIFF file's directories.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "processing/exif/exif_segment.hpp"
#include "processing/exif/orientation.hpp"
#include "processing/exif/tiff_exif.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pixmoor;
    const auto segment = read_tiff_exif(std::span<const std::uint8_t>(data, size));
    if (!segment) return 0;
    // What comes out must be one segment that the rest of the pipeline reads back.
    if (!is_exif_segment(*segment)) std::abort();
    if (segment->size() > kExifSegmentHeaderSize + kMaxExifTiffBlock) std::abort();
    const std::size_t length = (std::size_t((*segment)[2]) << 8) | (*segment)[3];
    if (length + 2 != segment->size()) std::abort();
    (void)read_exif_orientation(*segment);
    return 0;
}
