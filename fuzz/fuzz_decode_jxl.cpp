// The JPEG XL decode path through libjxl, its metadata reader, and conversion to 8-bit RGB.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "processing/decode/decode.hpp"
#include "processing/pixel_convert.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const pixmoor::JxlMetadata metadata = pixmoor::read_jxl_metadata(bytes);
    // No segment is fine, but a reported one must hold at least 16 bytes.
    if (metadata.exif_segment && metadata.exif_segment->size() < 16) std::abort();
    auto decoded = pixmoor::decode_jxl(bytes);
    if (!decoded) {
        // Input may be refused, but only with a message.
        if (decoded.error().empty()) std::abort();
        return 0;
    }
    const auto rgb = pixmoor::to_rgb8(std::move(decoded).value());
    // A failed conversion is accepted. The product is computed in size_t, so 3 by 2 pixels need 18
    // bytes.
    if (rgb && rgb->pixels.size() != std::size_t(rgb->width) * rgb->height * 3) std::abort();
    return 0;
}
