#include "processing/exif/exif_insert.hpp"

#include <algorithm>

namespace pixmoor {

Bytes insert_exif_segment(std::span<const std::uint8_t> jpeg, std::span<const std::uint8_t> segment) {
    if (jpeg.size() < 2) return Bytes(jpeg.begin(), jpeg.end());
    std::size_t at = 2;
    if (jpeg.size() > 5 && jpeg[2] == 0xFF && jpeg[3] == 0xE0) {
        at = std::min(jpeg.size(), 4 + (std::size_t(jpeg[4]) << 8 | jpeg[5]));
    }
    Bytes out;
    out.reserve(jpeg.size() + segment.size());
    out.insert(out.end(), jpeg.begin(), jpeg.begin() + at);
    out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), jpeg.begin() + at, jpeg.end());
    return out;
}

}  // namespace pixmoor
