#include "processing/exif/jpeg_metadata.hpp"

#include <algorithm>

#include "processing/exif/exif_segment.hpp"
#include "processing/exif/icc_profile.hpp"

namespace pixmoor {
namespace {

constexpr std::uint8_t kIccIdentifier[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
// Identifier, chunk number and chunk count in front of each profile chunk.
constexpr std::size_t kIccChunkHeaderSize = 14;

bool is_frame_or_scan(std::uint8_t marker) {
    if (marker == 0xDA) return true;
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool has_no_length(std::uint8_t marker) {
    return marker == 0xD8 || marker == 0xD9 || (marker >= 0xD0 && marker <= 0xD7);
}

}  // namespace

JpegMetadata read_jpeg_metadata(std::span<const std::uint8_t> file, bool check_profile) {
    JpegMetadata found;
    const std::size_t size = file.size();
    if (size < 6 || file[0] != 0xFF || file[1] != 0xD8) return found;

    // Every position p reached below has p + 3 < size, so the marker and length bytes are there.
    std::size_t p = 2;
    while (file[p] == 0xFF) {
        const std::uint8_t marker = file[p + 1];
        if (is_frame_or_scan(marker)) break;
        std::size_t next = p + 2;
        if (!has_no_length(marker)) {
            const std::size_t length = std::size_t(file[p + 2]) << 8 | file[p + 3];
            if (length < 2) break;
            next = p + 2 + length;
            if (marker == 0xE1 && !found.exif_segment && has_exif_identifier(file, p)) {
                if (next > size) break;
                found.exif_segment = Bytes(file.begin() + p, file.begin() + next);
            } else if (marker == 0xE2 && check_profile && !found.wide_gamut && length >= 16 && p + 16 <= size &&
                       std::equal(std::begin(kIccIdentifier), std::end(kIccIdentifier), file.begin() + p + 4)) {
                if (next > size) break;
                found.wide_gamut = is_wide_gamut_profile(file.subspan(p + 4 + kIccChunkHeaderSize, length - 16));
            }
        }
        if (found.exif_segment && (!check_profile || found.wide_gamut)) break;
        if (next + 3 >= size) break;
        p = next;
    }
    return found;
}

}  // namespace pixmoor
