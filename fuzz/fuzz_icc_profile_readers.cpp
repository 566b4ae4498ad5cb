// The embedded colour profiles of JPEG (chunks put together), PNG (an inflated iCCP chunk) and
// WebP (an ICCP chunk), each reader on the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "processing/exif/icc_profile.hpp"
#include "processing/exif/jpeg_metadata.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pixmoor;
    const std::span<const std::uint8_t> file(data, size);
    // Chunks and copies come from inside the file; only an inflated profile can be larger.
    if (const auto profile = read_jpeg_icc_profile(file); profile && (profile->empty() || profile->size() > size)) {
        std::abort();
    }
    if (const auto profile = read_webp_icc_profile(file); profile && profile->size() > size) std::abort();
    if (const auto profile = read_png_icc_profile(file); profile && profile->size() > kMaxCompressedIccProfile) {
        std::abort();
    }
    return 0;
}
