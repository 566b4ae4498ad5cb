// The HEIF entry: decoding through libheif and conversion to 8-bit RGB, and the EXIF and colour
// profile read from the same bytes before decoding (an ICC colour box's, or one built from an nclx
// box's code points), the decoded pixels converted through it as a job does.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "processing/colour/srgb_conversion.hpp"
#include "processing/decode/decode.hpp"
#include "processing/exif/exif_segment.hpp"
#include "processing/exif/heif_metadata.hpp"
#include "processing/exif/orientation.hpp"
#include "processing/pixel_convert.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pixmoor;
    const std::span<const std::uint8_t> bytes(data, size);

    if (const auto exif = read_heif_exif(bytes)) {
        if (!is_exif_segment(*exif) || read_exif_orientation(*exif) != Orientation::AsStored) std::abort();
    }
    const auto profile = read_heif_icc_profile(bytes);
    if (profile && profile->empty()) std::abort();

    auto decoded = decode_heif(bytes);
    if (!decoded) {
        if (decoded.error().empty()) std::abort();
        return 0;
    }
    if (decoded->width == 0 || decoded->height == 0) std::abort();
    if (profile) convert_to_srgb(*decoded, *profile);
    const auto rgb = to_rgb8(std::move(decoded).value());
    if (rgb && rgb->pixels.size() != std::size_t(rgb->width) * rgb->height * 3) std::abort();
    return 0;
}
