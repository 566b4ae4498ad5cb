#include "processing/exif/jpeg_metadata.hpp"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "processing/exif/exif_segment.hpp"
#include "processing/exif/icc_profile.hpp"

namespace pixmoor {
namespace {

constexpr std::uint8_t kIccIdentifier[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
// Marker and length, then identifier, chunk number and chunk count in front of each profile chunk.
constexpr std::size_t kIccChunkHeaderSize = 14;
constexpr std::size_t kIccChunkDataOffset = 4 + kIccChunkHeaderSize;

bool is_frame_or_scan(std::uint8_t marker) {
    if (marker == 0xDA) return true;
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool has_no_length(std::uint8_t marker) {
    return marker == 0xD8 || marker == 0xD9 || (marker >= 0xD0 && marker <= 0xD7);
}

// One marker segment in front of the image data: it starts at `start` and the next one at
// `next`, which lies past the end of the file when the segment's length runs over it.
struct JpegSegment {
    std::uint8_t marker;
    std::size_t start;
    std::size_t next;
};

// Calls visit(segment) for each segment from the start of the file up to the first frame header
// or scan, never into compressed data, until visit returns false. Every segment visited has its
// marker and length bytes inside the file.
template <class Visit>
void walk_jpeg_segments(std::span<const std::uint8_t> file, Visit visit) {
    const std::size_t size = file.size();
    if (size < 6 || file[0] != 0xFF || file[1] != 0xD8) return;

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
        }
        if (!visit(JpegSegment{marker, p, next})) break;
        if (next + 3 >= size) break;
        p = next;
    }
}

// An APP2 segment long enough for the ICC chunk header that starts with the ICC identifier.
bool is_icc_chunk(std::span<const std::uint8_t> file, const JpegSegment& segment) {
    return segment.marker == 0xE2 && segment.next - segment.start >= 2 + 16 && segment.start + 16 <= file.size() &&
           std::equal(std::begin(kIccIdentifier), std::end(kIccIdentifier), file.begin() + segment.start + 4);
}

bool is_xmp_segment(std::span<const std::uint8_t> file, const JpegSegment& segment) {
    constexpr std::string_view kMain("http://ns.adobe.com/xap/1.0/\0", 29);
    constexpr std::string_view kExtension("http://ns.adobe.com/xmp/extension/\0", 35);
    if (segment.marker != 0xE1 || segment.next > file.size()) return false;
    const auto starts_with = [&](std::string_view identifier) {
        return segment.next - segment.start >= 4 + identifier.size() &&
               std::equal(identifier.begin(), identifier.end(), file.begin() + segment.start + 4);
    };
    return starts_with(kMain) || starts_with(kExtension);
}

}  // namespace

JpegMetadata read_jpeg_metadata(std::span<const std::uint8_t> file, bool check_profile) {
    JpegMetadata found;
    walk_jpeg_segments(file, [&](const JpegSegment& segment) {
        if (segment.marker == 0xE1 && !found.exif_segment && has_exif_identifier(file, segment.start)) {
            if (segment.next > file.size()) return false;
            found.exif_segment = Bytes(file.begin() + segment.start, file.begin() + segment.next);
        } else if (check_profile && !found.wide_gamut && is_icc_chunk(file, segment)) {
            if (segment.next > file.size()) return false;
            found.wide_gamut = is_wide_gamut_profile(
                file.subspan(segment.start + kIccChunkDataOffset, segment.next - segment.start - kIccChunkDataOffset));
        }
        return !(found.exif_segment && (!check_profile || found.wide_gamut));
    });
    return found;
}

std::optional<Bytes> read_jpeg_icc_profile(std::span<const std::uint8_t> file) {
    // Chunk k's data at chunks[k - 1]; every chunk names the same count.
    std::vector<std::optional<std::span<const std::uint8_t>>> chunks;
    bool faulty = false;
    walk_jpeg_segments(file, [&](const JpegSegment& segment) {
        if (!is_icc_chunk(file, segment)) return true;
        if (segment.next > file.size()) return false;
        const std::uint8_t number = file[segment.start + 16];
        const std::uint8_t count = file[segment.start + 17];
        if (chunks.empty()) chunks.resize(count);
        if (count != chunks.size() || number == 0 || number > count || chunks[number - 1]) {
            faulty = true;
            return false;
        }
        chunks[number - 1] =
            file.subspan(segment.start + kIccChunkDataOffset, segment.next - segment.start - kIccChunkDataOffset);
        return true;
    });
    if (faulty) return std::nullopt;
    Bytes profile;
    for (const auto& chunk : chunks) {
        if (!chunk) return std::nullopt;
        profile.insert(profile.end(), chunk->begin(), chunk->end());
    }
    if (profile.empty()) return std::nullopt;
    return profile;
}

Bytes jpeg_with_exif_segment(std::span<const std::uint8_t> file, std::optional<std::span<const std::uint8_t>> exif,
                             bool keep_xmp) {
    // The segments to replace or leave out, in file order: [start, next) and whether EXIF goes there.
    std::vector<std::pair<std::size_t, std::size_t>> cut;
    std::optional<std::size_t> exif_at;
    walk_jpeg_segments(file, [&](const JpegSegment& segment) {
        if (segment.next > file.size()) return false;
        if (segment.marker == 0xE1 && !exif_at && has_exif_identifier(file, segment.start)) {
            exif_at = segment.start;
            cut.emplace_back(segment.start, segment.next);
        } else if (!keep_xmp && is_xmp_segment(file, segment)) {
            cut.emplace_back(segment.start, segment.next);
        }
        return true;
    });
    Bytes out;
    out.reserve(file.size() + (exif ? exif->size() : 0));
    std::size_t from = 0;
    for (const auto& [start, next] : cut) {
        out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(from),
                   file.begin() + static_cast<std::ptrdiff_t>(start));
        if (start == exif_at && exif) out.insert(out.end(), exif->begin(), exif->end());
        from = next;
    }
    out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(from), file.end());
    return out;
}

}  // namespace pixmoor
