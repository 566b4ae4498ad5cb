// A carried EXIF segment: its location removed, then placed into an encoded JPEG.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "processing/exif/exif_insert.hpp"
#include "processing/exif/gps.hpp"

namespace {

// The head of a JPEG as the encoder writes it: start of image, then APP0 (JFIF).
constexpr std::uint8_t kEncodedJpeg[] = {
    0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',  0x00,
    0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0xFF, 0xD9,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pixmoor;
    const std::span<const std::uint8_t> segment(data, size);
    const Bytes stripped = remove_gps_info(segment);
    // Nothing moves: every offset inside the segment must stay valid.
    if (stripped.size() != size) std::abort();
    const Bytes jpeg = insert_exif_segment(kEncodedJpeg, stripped);
    if (jpeg.size() != sizeof(kEncodedJpeg) + size) std::abort();
    // The segment goes right after APP0, and the JPEG around it stays as it was.
    constexpr std::size_t kAfterApp0 = 20;
    if (!std::equal(kEncodedJpeg, kEncodedJpeg + kAfterApp0, jpeg.begin())) std::abort();
    if (!std::equal(stripped.begin(), stripped.end(), jpeg.begin() + kAfterApp0)) std::abort();
    return 0;
}
