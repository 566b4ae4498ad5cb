// The marker walk over a JPEG input's header segments.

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
    return 0;
}
