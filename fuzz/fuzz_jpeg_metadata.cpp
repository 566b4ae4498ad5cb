// The marker walk over a JPEG input's header segments, and the EXIF edit made on it before a
// JPEG is carried over into JPEG XL.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "processing/exif/exif_segment.hpp"
#include "processing/exif/jpeg_metadata.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pixmoor;
    const std::span<const std::uint8_t> file(data, size);
    for (const bool check_profile : {false, true}) {
        const JpegMetadata metadata = read_jpeg_metadata(file, check_profile);
        // A segment found is a whole one, copied from inside the file.
        if (metadata.exif_segment && metadata.exif_segment->size() > size) std::abort();
        if (!check_profile && metadata.wide_gamut) std::abort();
    }
    // Replacing the EXIF segment by itself, XMP kept, gives the file back; taking it out never grows it.
    const JpegMetadata metadata = read_jpeg_metadata(file, false);
    if (metadata.exif_segment) {
        if (jpeg_with_exif_segment(file, std::span<const std::uint8_t>(*metadata.exif_segment), true) !=
            Bytes(file.begin(), file.end())) {
            std::abort();
        }
    }
    if (jpeg_with_exif_segment(file, std::nullopt, false).size() > size) std::abort();
    return 0;
}
