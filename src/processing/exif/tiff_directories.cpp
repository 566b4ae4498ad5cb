/*
 * Reads TIFF directories into lists of raw fields and lays such lists out again as a new, compact
 * TIFF block. Reading starts at IFD0, whose pointer values and next-directory offset lead to the
 * other directories; a single DirectoryReader carries the space budget and the visited offsets
 * through all of them. Writing fixes every directory's size and position first, then fills in the
 * pointers, then copies the bytes, so directory_size and write_directory must agree on the layout
 * to the byte.
 */
#include "processing/exif/tiff_directories.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace pixmoor {
namespace {

constexpr std::uint16_t kExifIfdPointerTag = 34665;
constexpr std::uint16_t kGpsIfdPointerTag = 34853;
constexpr std::uint16_t kInteropIfdPointerTag = 40965;
constexpr std::uint16_t kLongType = 4;
constexpr std::uint16_t kIfdType = 13;

// Where strips, tiles and the thumbnail lie in the source: meaningless once no image data is
// written. StripOffsets, StripByteCounts, TileOffsets, TileByteCounts, JPEGInterchangeFormat
// and JPEGInterchangeFormatLength.
constexpr std::array<std::uint16_t, 6> kImageDataTags = {273, 279, 324, 325, 513, 514};

// Space a directory's header, entries and next-directory offset take, without their values.
constexpr std::uint64_t kIfdFixedSize = 2 + 4;

// Rounds up to an even size: 5 gives 6, 6 stays 6.
std::uint64_t even(std::uint64_t size) { return size + (size & 1); }

struct RawDirectory {
    TiffDirectory fields;
    std::array<std::uint32_t, 2> pointers{};  // values of the pointer tags asked for, 0 when absent
    std::uint32_t next = 0;
};

// Serves one block: the budget and the visited offsets add up over successive read calls, so the
// order of those calls decides which directory gets an offset that two pointers share.
class DirectoryReader {
public:
    DirectoryReader(TiffBytes tiff, std::size_t max_block_size) : tiff_(tiff), budget_(max_block_size) {}

    bool over_budget() const { return used_ > budget_; }

    // The directory at offset; pointer_tags (at most two) are read into RawDirectory::pointers
    // in the same order and never kept as fields; dropped_tags are skipped.
    std::optional<RawDirectory> read(std::uint64_t offset, std::span<const std::uint16_t> pointer_tags,
                                     std::span<const std::uint16_t> dropped_tags) {
        // Offsets below 8 point into the header; 0 is how a removed directory is marked.
        if (offset < 8 || std::find(visited_.begin(), visited_.end(), offset) != visited_.end()) return std::nullopt;
        // Recorded before the directory is checked, so a pointer loop ends here and an offset that
        // failed once is not tried again.
        visited_.push_back(offset);
        const auto count = tiff_.u16_at(offset);
        // Once this holds, every entry lies inside the data, which is why the loop dereferences
        // its reads unchecked.
        if (!count || !tiff_.holds(offset + 2, kIfdEntrySize * *count)) return std::nullopt;

        used_ += kIfdFixedSize;
        RawDirectory directory;
        for (std::uint64_t k = 0; k < *count && !over_budget(); ++k) {
            const std::uint64_t entry = offset + 2 + kIfdEntrySize * k;
            const std::uint16_t tag = *tiff_.u16_at(entry);
            const std::uint16_t type = *tiff_.u16_at(entry + 2);
            const std::uint32_t value_count = *tiff_.u32_at(entry + 4);
            if (const auto pointer = std::find(pointer_tags.begin(), pointer_tags.end(), tag);
                pointer != pointer_tags.end()) {
                // A pointer of another type or count leaves 0 in its slot, which a later read
                // refuses as an offset below 8.
                if ((type == kLongType || type == kIfdType) && value_count == 1) {
                    directory.pointers[pointer - pointer_tags.begin()] = *tiff_.u32_at(entry + 8);
                }
                continue;
            }
            if (std::find(dropped_tags.begin(), dropped_tags.end(), tag) != dropped_tags.end()) continue;
            if (tiff_type_size(type) == 0) continue;
            // Multiplied in 64 bits: a 32-bit count times the type size could wrap in 32 and pass
            // the bounds check.
            const std::uint64_t size = std::uint64_t(value_count) * tiff_type_size(type);
            // A value of up to 4 bytes sits in the entry itself, a longer one at the offset stored
            // there: two 2-byte numbers are inline, three (6 bytes) are not.
            const std::uint64_t start = size <= 4 ? entry + 8 : *tiff_.u32_at(entry + 8);
            if (!tiff_.holds(start, size)) continue;
            // Charged before the copy, as the writer will lay it out: a 5-byte value costs 12 + 6
            // = 18. Entries that share the same source bytes are each charged, so a small file
            // cannot expand past the budget.
            used_ += kIfdEntrySize + (size > 4 ? even(size) : 0);
            if (over_budget()) break;
            const auto value = tiff_.data().subspan(start, size);
            directory.fields.push_back({tag, type, value_count, Bytes(value.begin(), value.end())});
        }
        if (over_budget()) return std::nullopt;
        // Data that ends right after the entries has no next offset; it reads as 0, meaning no
        // further directory.
        directory.next = tiff_.u32_at(offset + 2 + kIfdEntrySize * *count).value_or(0);
        return directory;
    }

private:
    TiffBytes tiff_;
    std::uint64_t budget_;
    std::uint64_t used_ = 8;  // the header
    std::vector<std::uint64_t> visited_;
};

// The exact bytes write_directory fills: fields of 2 and 5 bytes take 6 + 24 + 6 = 36, the shorter
// value lying in its entry.
std::uint64_t directory_size(const TiffDirectory& directory) {
    std::uint64_t size = kIfdFixedSize + kIfdEntrySize * directory.size();
    for (const auto& field : directory) {
        if (field.value.size() > 4) size += even(field.value.size());
    }
    return size;
}

// Needs `out` to reach offset + directory_size already. The directory is taken by value because it
// is sorted here; fields with equal tags keep their order.
void write_directory(Bytes& out, std::uint64_t offset, TiffDirectory directory, std::uint32_t next, ByteOrder order) {
    std::stable_sort(directory.begin(), directory.end(),
                     [](const TiffField& a, const TiffField& b) { return a.tag < b.tag; });
    put_u16(out, offset, static_cast<std::uint16_t>(directory.size()), order);
    // Long values start after the next-directory offset: with two entries at offset 8, that offset
    // is at 34 and the values begin at 38.
    std::uint64_t value_at = offset + 2 + kIfdEntrySize * directory.size();
    put_u32(out, value_at, next, order);
    value_at += 4;
    for (std::size_t k = 0; k < directory.size(); ++k) {
        const TiffField& field = directory[k];
        const std::uint64_t entry = offset + 2 + kIfdEntrySize * k;
        put_u16(out, entry, field.tag, order);
        put_u16(out, entry + 2, field.type, order);
        put_u32(out, entry + 4, field.count, order);
        // Copied to the front of the 4-byte slot in either byte order; the rest keeps the zeros
        // `out` was filled with.
        if (field.value.size() <= 4) {
            std::copy(field.value.begin(), field.value.end(), out.begin() + entry + 8);
            continue;
        }
        put_u32(out, entry + 8, static_cast<std::uint32_t>(value_at), order);
        std::copy(field.value.begin(), field.value.end(), out.begin() + value_at);
        value_at += even(field.value.size());
    }
}

// The 4 zero bytes stay inline, so setting the real offset later does not change the directory's
// size.
TiffField pointer_field(std::uint16_t tag) { return {tag, kLongType, 1, Bytes(4, 0)}; }

}  // namespace

std::optional<ExifDirectories> read_exif_directories(std::span<const std::uint8_t> data, std::size_t max_block_size) {
    const auto header = read_tiff_header(data);
    if (!header) return std::nullopt;
    DirectoryReader reader(TiffBytes(data, header->order), max_block_size);

    constexpr std::uint16_t ifd0_pointers[] = {kExifIfdPointerTag, kGpsIfdPointerTag};
    constexpr std::uint16_t exif_pointers[] = {kInteropIfdPointerTag};
    auto ifd0 = reader.read(header->ifd0_offset, ifd0_pointers, kImageDataTags);
    if (!ifd0) return std::nullopt;

    ExifDirectories directories;
    directories.order = header->order;
    directories.ifd0 = std::move(ifd0->fields);
    // pointers follows the order of ifd0_pointers: 0 is EXIF, 1 is GPS.
    if (auto exif = reader.read(ifd0->pointers[0], exif_pointers, {})) {
        directories.exif = std::move(exif->fields);
        if (auto interop = reader.read(exif->pointers[0], {}, {})) directories.interop = std::move(interop->fields);
    }
    if (auto gps = reader.read(ifd0->pointers[1], {}, {})) directories.gps = std::move(gps->fields);
    if (auto ifd1 = reader.read(ifd0->next, {}, kImageDataTags)) directories.ifd1 = std::move(ifd1->fields);
    // A sub-directory stopped by the budget looks like an absent one above; this check turns it
    // into a failure instead of a silent loss.
    if (reader.over_budget()) return std::nullopt;
    return directories;
}

Bytes write_tiff_block(const ExifDirectories& directories) {
    const ByteOrder order = directories.order;
    // Pointer fields are added as placeholders first, so each directory's size is known
    // before any offset is filled in.
    TiffDirectory ifd0 = directories.ifd0;
    TiffDirectory exif = directories.exif;
    const bool has_interop = !directories.interop.empty();
    // Done before has_exif is taken: an interoperability directory is reached only through the
    // EXIF one, which is then written even if it had no fields of its own.
    if (has_interop) exif.push_back(pointer_field(kInteropIfdPointerTag));
    const bool has_exif = !exif.empty();
    const bool has_gps = !directories.gps.empty();
    const bool has_ifd1 = !directories.ifd1.empty();
    if (has_exif) ifd0.push_back(pointer_field(kExifIfdPointerTag));
    if (has_gps) ifd0.push_back(pointer_field(kGpsIfdPointerTag));

    // IFD0 is laid out even when empty; an absent directory adds nothing. With only an EXIF field
    // of 2 bytes, IFD0 takes 18 bytes from 8, EXIF 18 from 26, and the block ends at 44.
    const std::uint64_t ifd0_at = 8;
    const std::uint64_t exif_at = ifd0_at + directory_size(ifd0);
    const std::uint64_t gps_at = exif_at + (has_exif ? directory_size(exif) : 0);
    const std::uint64_t interop_at = gps_at + (has_gps ? directory_size(directories.gps) : 0);
    const std::uint64_t ifd1_at = interop_at + (has_interop ? directory_size(directories.interop) : 0);
    const std::uint64_t end = ifd1_at + (has_ifd1 ? directory_size(directories.ifd1) : 0);

    auto set_pointer = [order](TiffDirectory& directory, std::uint16_t tag, std::uint64_t offset) {
        for (auto& field : directory) {
            if (field.tag != tag || field.value.size() != 4) continue;
            Bytes value(4);
            put_u32(value, 0, static_cast<std::uint32_t>(offset), order);
            field.value = std::move(value);
        }
    };
    if (has_interop) set_pointer(exif, kInteropIfdPointerTag, interop_at);
    if (has_exif) set_pointer(ifd0, kExifIfdPointerTag, exif_at);
    if (has_gps) set_pointer(ifd0, kGpsIfdPointerTag, gps_at);

    // Zero-filled at full size, which also supplies the padding after odd-sized values.
    Bytes out(end, 0);
    out[0] = out[1] = order == ByteOrder::Little ? 'I' : 'M';
    put_u16(out, 2, kTiffMagic, order);
    put_u32(out, 4, static_cast<std::uint32_t>(ifd0_at), order);
    write_directory(out, ifd0_at, std::move(ifd0), has_ifd1 ? static_cast<std::uint32_t>(ifd1_at) : 0, order);
    if (has_exif) write_directory(out, exif_at, std::move(exif), 0, order);
    if (has_gps) write_directory(out, gps_at, directories.gps, 0, order);
    if (has_interop) write_directory(out, interop_at, directories.interop, 0, order);
    if (has_ifd1) write_directory(out, ifd1_at, directories.ifd1, 0, order);
    return out;
}

}  // namespace pixmoor
