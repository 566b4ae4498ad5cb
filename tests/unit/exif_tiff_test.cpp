// The readers over TIFF blocks: EXIF rebuilt from a TIFF file, its colour profile, GPS removal
// and the Orientation tag. Inputs are laid out by a small builder here, and outputs are read
// back by a parser of this file, so that neither side trusts the code under test.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "processing/exif/exif_segment.hpp"
#include "processing/exif/gps.hpp"
#include "processing/exif/icc_profile.hpp"
#include "processing/exif/orientation.hpp"
#include "processing/exif/tiff_bytes.hpp"
#include "processing/exif/tiff_exif.hpp"

namespace pixmoor {
namespace {

constexpr ByteOrder kOrders[] = {ByteOrder::Little, ByteOrder::Big};

Bytes u16_bytes(ByteOrder order, std::uint16_t v) {
    return order == ByteOrder::Little ? Bytes{std::uint8_t(v), std::uint8_t(v >> 8)}
                                      : Bytes{std::uint8_t(v >> 8), std::uint8_t(v)};
}
Bytes u32_bytes(ByteOrder order, std::uint32_t v) {
    // The half that comes first in the file is written first: 0x12345678 becomes 78 56 34 12 in
    // little-endian order and 12 34 56 78 in big-endian order.
    Bytes out = order == ByteOrder::Little ? u16_bytes(order, v & 0xFFFF) : u16_bytes(order, v >> 16);
    const Bytes rest = order == ByteOrder::Little ? u16_bytes(order, v >> 16) : u16_bytes(order, v & 0xFFFF);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}
Bytes ascii(std::string_view text) {
    Bytes out(text.begin(), text.end());
    // TIFF ASCII values end in a zero byte that the count includes, so "odd" takes four bytes and
    // still fits in the entry itself.
    out.push_back(0);
    return out;
}
std::uint32_t read_u32(ByteOrder order, const Bytes& b, std::size_t at) {
    // The top byte is made unsigned before the shift by 24; as an int, a byte of 0x80 or more
    // would reach the sign bit. There is no bounds check, so callers make sure that four bytes are
    // there.
    return order == ByteOrder::Little ? b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24
                                      : std::uint32_t(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}
std::uint16_t read_u16(ByteOrder order, const Bytes& b, std::size_t at) {
    return order == ByteOrder::Little ? b[at] | b[at + 1] << 8 : b[at] << 8 | b[at + 1];
}

struct Field {
    std::uint16_t tag, type;
    std::uint32_t count;
    // The bytes as they stand in the file, so a field must be made with the byte order of the
    // block it goes into or is compared with.
    Bytes value;
    bool operator==(const Field&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Field& f) {
    return os << "tag " << f.tag << " type " << f.type << " count " << f.count << " (" << f.value.size() << " bytes)";
}

Field short_field(ByteOrder o, std::uint16_t tag, std::uint16_t v) { return {tag, 3, 1, u16_bytes(o, v)}; }
Field long_field(ByteOrder o, std::uint16_t tag, std::uint32_t v) { return {tag, 4, 1, u32_bytes(o, v)}; }
Field ascii_field(std::uint16_t tag, std::string_view text) {
    return {tag, 2, static_cast<std::uint32_t>(text.size() + 1), ascii(text)};
}
Field rational_field(ByteOrder o, std::uint16_t tag, std::vector<std::pair<std::uint32_t, std::uint32_t>> values) {
    Bytes bytes;
    for (auto [n, d] : values) {
        for (const Bytes& part : {u32_bytes(o, n), u32_bytes(o, d)})
            bytes.insert(bytes.end(), part.begin(), part.end());
    }
    // The count is in pairs, not bytes: three pairs give count 3 and 24 bytes.
    return {tag, 5, static_cast<std::uint32_t>(values.size()), bytes};
}

// Lays out a TIFF the way a camera or editor might: header, then each directory followed by
// its long values, in the order given, entries unsorted. An entry may point at another
// directory (its value becomes that directory's offset) instead of holding a value.
struct TiffBuilder {
    struct Entry {
        Field field;
        // Index into directories, or -1 for an entry that holds its own value. When it is set,
        // field.value is ignored.
        int points_to = -1;
    };
    ByteOrder order = ByteOrder::Little;
    std::vector<std::vector<Entry>> directories;
    int ifd0_next = -1;
    // Filled by build(): where each directory and each long value landed.
    std::vector<std::uint32_t> directory_at;
    // Keyed by directory and entry index as listed, not by tag. Values of four bytes or fewer lie
    // in the entry and have no key here.
    std::map<std::pair<int, int>, std::uint32_t> value_at;

    Bytes build() {
        directory_at.assign(directories.size(), 0);
        // The first pass just assigns offsets. It has to be complete before anything is written,
        // because an entry may point at a directory further on in the file.
        std::uint32_t at = 8;
        for (std::size_t d = 0; d < directories.size(); ++d) {
            directory_at[d] = at;
            // Entry count, 12 bytes for each entry, next-directory offset. With three entries that
            // is 42 bytes, so a first directory at 8 ends at 50.
            at += 2 + 12 * directories[d].size() + 4;
            for (std::size_t e = 0; e < directories[d].size(); ++e) {
                const auto& value = directories[d][e].field.value;
                if (directories[d][e].points_to < 0 && value.size() > 4) {
                    value_at[{int(d), int(e)}] = at;
                    // An odd size is padded with one byte so that what follows starts at an even
                    // offset; the count in the entry keeps the true size.
                    at += value.size() + (value.size() & 1);
                }
            }
        }
        Bytes out(at, 0);
        out[0] = out[1] = order == ByteOrder::Little ? 'I' : 'M';
        put(out, 2, u16_bytes(order, 42));
        put(out, 4, u32_bytes(order, 8));
        for (std::size_t d = 0; d < directories.size(); ++d) {
            const std::uint32_t base = directory_at[d];
            put(out, base, u16_bytes(order, directories[d].size()));
            for (std::size_t e = 0; e < directories[d].size(); ++e) {
                const Entry& entry = directories[d][e];
                const std::uint32_t pos = base + 2 + 12 * e;
                put(out, pos, u16_bytes(order, entry.field.tag));
                put(out, pos + 2, u16_bytes(order, entry.field.type));
                put(out, pos + 4, u32_bytes(order, entry.field.count));
                if (entry.points_to >= 0) {
                    put(out, pos + 8, u32_bytes(order, directory_at[entry.points_to]));
                } else if (entry.field.value.size() > 4) {
                    put(out, pos + 8, u32_bytes(order, value_at[{int(d), int(e)}]));
                    put(out, value_at[{int(d), int(e)}], entry.field.value);
                } else {
                    put(out, pos + 8, entry.field.value);
                }
            }
            // Directory 0 alone can have a next directory; the others get an offset of 0, which
            // ends the chain.
            const bool links = d == 0 && ifd0_next >= 0;
            put(out, base + 2 + 12 * directories[d].size(), u32_bytes(order, links ? directory_at[ifd0_next] : 0));
        }
        return out;
    }
    static void put(Bytes& out, std::size_t at, const Bytes& bytes) {
        std::copy(bytes.begin(), bytes.end(), out.begin() + at);
    }
};

// value() is called without a check, so this is for blocks that make_exif_segment() accepts, among
// them ones that are not valid TIFF.
Bytes segment_of(const Bytes& block) { return make_exif_segment(block).value(); }

// Reads a block back: every directory by name, pointer entries followed and left out, and the
// layout rules checked on the way (sorted entries, even offsets, values inside the block).
struct ParsedBlock {
    ByteOrder order;
    std::map<std::string, std::vector<Field>> directories;
};

// Returns void because the ASSERT macros need it. A failed one ends just this call: the caller
// goes on with what was collected so far.
void parse_directory(const Bytes& block, ByteOrder order, std::uint32_t at, const std::string& name, ParsedBlock& out,
                     std::uint32_t* next = nullptr) {
    ASSERT_EQ(at % 2, 0u) << name;
    ASSERT_LE(at + 2u, block.size()) << name;
    const std::uint16_t count = read_u16(order, block, at);
    ASSERT_LE(at + 2u + 12u * count + 4u, block.size()) << name;
    // Creates the directory even when no field is added, so a name in the map means that the
    // directory was reached.
    auto& fields = out.directories[name];
    std::uint16_t last_tag = 0;
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t e = at + 2 + 12 * k;
        Field f{read_u16(order, block, e), read_u16(order, block, e + 2), read_u32(order, block, e + 4), {}};
        EXPECT_GE(f.tag, last_tag) << name << ": entries sorted by tag";
        last_tag = f.tag;
        const std::map<std::uint16_t, std::string> pointers = {{34665, "exif"}, {34853, "gps"}, {40965, "interop"}};
        // Pointers are followed from IFD0 and the EXIF directory; in the others these tags would
        // be kept as plain fields. The recursive call passes no next, so links out of
        // sub-directories are not looked at.
        if (auto p = pointers.find(f.tag); p != pointers.end() && (name == "ifd0" || name == "exif")) {
            EXPECT_EQ(f.type, 4);
            parse_directory(block, order, read_u32(order, block, e + 8), p->second, out);
            continue;
        }
        const std::size_t sizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
        // The table is indexed by type code, 1 to 12: type 5 takes 8 bytes, so a count of 3 gives
        // 24 bytes, which do not fit in the entry and are looked up by offset.
        const std::size_t size = f.count * sizes[f.type];
        std::size_t value_at = e + 8;
        if (size > 4) {
            value_at = read_u32(order, block, e + 8);
            EXPECT_EQ(value_at % 2, 0u) << name << " tag " << f.tag << ": values word-aligned";
            ASSERT_LE(value_at + size, block.size());
        }
        f.value.assign(block.begin() + value_at, block.begin() + value_at + size);
        fields.push_back(f);
    }
    if (next) *next = read_u32(order, block, at + 2 + 12 * count);
}

ParsedBlock parse_segment(const Bytes& segment) {
    ParsedBlock out{};
    EXPECT_TRUE(is_exif_segment(segment));
    // The length field leaves out the two marker bytes: a segment of 84 bytes stores 82.
    EXPECT_EQ(std::size_t(segment[2] << 8 | segment[3]) + 2, segment.size());
    const Bytes block(segment.begin() + kExifSegmentHeaderSize, segment.end());
    out.order = block[0] == 'I' ? ByteOrder::Little : ByteOrder::Big;
    EXPECT_EQ(block[0], block[1]);
    EXPECT_EQ(read_u16(out.order, block, 2), 42);
    std::uint32_t next = 0;
    parse_directory(block, out.order, read_u32(out.order, block, 4), "ifd0", out, &next);
    if (next != 0) parse_directory(block, out.order, next, "ifd1", out);
    return out;
}

std::vector<Field> sorted(std::vector<Field> fields) {
    std::stable_sort(fields.begin(), fields.end(), [](const Field& a, const Field& b) { return a.tag < b.tag; });
    return fields;
}

// A TIFF image's directories as a camera-like tool writes them: image structure and strip
// locations in IFD0, an EXIF IFD with an interoperability IFD, a GPS IFD and a thumbnail IFD1.
TiffBuilder camera_tiff(ByteOrder o) {
    TiffBuilder b;
    b.order = o;
    // By index: 0 IFD0, 1 EXIF, 2 GPS, 3 interoperability, 4 IFD1. Entries with an empty value are
    // pointers that build() fills in. IFD0 has 271 after 273, so a reader that just copied the
    // order would break the sorting rule. Tags 273, 279, 324, 325, 513 and 514 give places and
    // sizes of image data in the source file and would mean nothing in a rebuilt block.
    b.directories = {
        {{short_field(o, 256, 64)},
         {short_field(o, 257, 48)},
         {long_field(o, 273, 4000)},
         {ascii_field(271, "Pixmoor")},
         {{34665, 4, 1, {}}, 1},
         {long_field(o, 279, 9216)},
         {short_field(o, 274, 6)},
         {{34853, 4, 1, {}}, 2},
         {long_field(o, 324, 4000)},
         {long_field(o, 325, 10)},
         {rational_field(o, 282, {{72, 1}})}},
        {{rational_field(o, 33434, {{1, 250}})}, {ascii_field(36867, "2024:05:01 10:00:00")}, {{40965, 4, 1, {}}, 3}},
        {{ascii_field(1, "N")}, {rational_field(o, 2, {{35, 1}, {40, 1}, {1234, 100}})}},
        {{ascii_field(1, "R98")}},
        {{short_field(o, 259, 6)}, {long_field(o, 513, 5000)}, {long_field(o, 514, 300)}, {long_field(o, 273, 1)}},
    };
    b.ifd0_next = 4;
    return b;
}

TEST(ReadTiffExif, KeepsEveryDirectoryInTheFilesByteOrder) {
    for (const ByteOrder o : kOrders) {
        TiffBuilder builder = camera_tiff(o);
        const auto segment = read_tiff_exif(builder.build());
        ASSERT_TRUE(segment);
        const ParsedBlock parsed = parse_segment(*segment);
        EXPECT_EQ(parsed.order, o);
        // The six tags that locate image data are gone, and so are the pointer entries, which
        // parse_directory() follows instead of storing. IFD1 keeps just its compression field.
        std::map<std::string, std::vector<Field>> expected = {
            {"ifd0", sorted({short_field(o, 256, 64), short_field(o, 257, 48), ascii_field(271, "Pixmoor"),
                             short_field(o, 274, 6), rational_field(o, 282, {{72, 1}})})},
            {"exif", {rational_field(o, 33434, {{1, 250}}), ascii_field(36867, "2024:05:01 10:00:00")}},
            {"gps", {ascii_field(1, "N"), rational_field(o, 2, {{35, 1}, {40, 1}, {1234, 100}})}},
            {"interop", {ascii_field(1, "R98")}},
            {"ifd1", {short_field(o, 259, 6)}},
        };
        EXPECT_EQ(parsed.directories, expected);
    }
}

TEST(ReadTiffExif, ExactLayoutOfASmallBlock) {
    const ByteOrder o = ByteOrder::Little;
    TiffBuilder builder;
    // 270 is listed before 256 to show that the output is sorted. Its value is exactly four bytes
    // and stays in the entry; the six bytes of 36867 do not.
    builder.directories = {{{ascii_field(270, "odd")}, {short_field(o, 256, 7)}, {{34665, 4, 1, {}}, 1}},
                           {{ascii_field(36867, "12345")}}};
    const auto segment = read_tiff_exif(builder.build());
    ASSERT_TRUE(segment);
    // IFD0 at 8 (3 entries: 256, 270, 34665) ends at 50; EXIF IFD at 50 (1 entry) ends at 68,
    // its 6-byte value follows at 68.
    const Bytes expected_block = {
        'I',  'I',  42,  0,   8,   0, 0, 0,                    //
        3,    0,                                               //
        0x00, 0x01, 3,   0,   1,   0, 0, 0, 7,   0,   0,   0,  // 256 SHORT 7
        0x0E, 0x01, 2,   0,   4,   0, 0, 0, 'o', 'd', 'd', 0,  // 270 ASCII "odd" inline
        0x69, 0x87, 4,   0,   1,   0, 0, 0, 50,  0,   0,   0,  // 34665 -> 50
        0,    0,    0,   0,                                    // no IFD1
        1,    0,                                               //
        0x03, 0x90, 2,   0,   6,   0, 0, 0, 68,  0,   0,   0,  // 36867 ASCII 6 at 68
        0,    0,    0,   0,                                    //
        '1',  '2',  '3', '4', '5', 0,
    };
    // The block has 74 bytes, so the length is 74 + 8 = 82: two bytes for itself and six for the
    // identifier. The high byte can be a plain 0 because the length is under 256.
    Bytes expected = {0xFF, 0xE1, 0, std::uint8_t(expected_block.size() + 8), 'E', 'x', 'i', 'f', 0, 0};
    expected.insert(expected.end(), expected_block.begin(), expected_block.end());
    EXPECT_EQ(*segment, expected);
}

TEST(ReadTiffExif, WithoutExifDirectoryGivesIfd0Fields) {
    const ByteOrder o = ByteOrder::Big;
    TiffBuilder builder;
    builder.order = o;
    builder.directories = {{{short_field(o, 256, 64)},
                            {long_field(o, 273, 8)},
                            {short_field(o, 258, 8)},
                            {long_field(o, 279, 100)},
                            {short_field(o, 259, 1)}}};
    const auto segment = read_tiff_exif(builder.build());
    ASSERT_TRUE(segment);
    const ParsedBlock parsed = parse_segment(*segment);
    EXPECT_EQ(parsed.order, o);
    EXPECT_EQ(parsed.directories.size(), 1u);
    EXPECT_EQ(parsed.directories.at("ifd0"),
              (std::vector<Field>{short_field(o, 256, 64), short_field(o, 258, 8), short_field(o, 259, 1)}));
}

TEST(ReadTiffExif, BlockLimitOfOneSegment) {
    // An UNDEFINED value sized so the block lands on each side of the limit; every block the
    // writer makes has an even size, so 65526 is the largest one that fits.
    auto block_with = [](std::uint32_t payload) {
        TiffBuilder builder;
        builder.directories = {
            {{short_field(ByteOrder::Little, 256, 1)}, {Field{37500, 7, payload, Bytes(payload, 0xAB)}}}};
        return builder.build();
    };
    const auto probe = read_tiff_exif(block_with(1000));
    ASSERT_TRUE(probe);
    // What the writer adds around the payload, measured and not assumed; the two sizes below then
    // land exactly on the limit and one step of two bytes above it.
    const std::uint32_t overhead = probe->size() - kExifSegmentHeaderSize - 1000;
    const auto fits = read_tiff_exif(block_with(65526 - overhead));
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->size(), 65526u + kExifSegmentHeaderSize);
    // 65526 + 8 = 65534, the largest even length that two bytes can hold. A block of 65528 would
    // need 65536, which no longer fits.
    EXPECT_EQ(fits->at(2) << 8 | fits->at(3), 65534);
    EXPECT_FALSE(read_tiff_exif(block_with(65528 - overhead)));
    EXPECT_FALSE(read_tiff_exif(block_with(1 << 20)));
}

TEST(ReadTiffExif, MalformedInputsGiveNothingOrOnlyTheSoundParts) {
    const ByteOrder o = ByteOrder::Little;
    {
        SCOPED_TRACE("directories pointing at each other are read once");
        TiffBuilder builder;
        // Each of these loops back: the GPS pointer leads to IFD0, the interoperability pointer to
        // its own EXIF directory, and IFD0's next link to IFD0 again. A reader that followed them
        // would not end or would repeat fields.
        builder.directories = {{{short_field(o, 256, 1)}, {{34665, 4, 1, {}}, 1}, {{34853, 4, 1, {}}, 0}},
                               {{short_field(o, 41728, 3)}, {{40965, 4, 1, {}}, 1}}};
        builder.ifd0_next = 0;
        const auto segment = read_tiff_exif(builder.build());
        ASSERT_TRUE(segment);
        const ParsedBlock parsed = parse_segment(*segment);
        EXPECT_EQ(parsed.directories.at("ifd0"), (std::vector<Field>{short_field(o, 256, 1)}));
        EXPECT_EQ(parsed.directories.at("exif"), (std::vector<Field>{short_field(o, 41728, 3)}));
        // parse_directory() adds a name for an empty directory too, so a sum of 0 shows that no
        // pointer or link to these was written.
        EXPECT_EQ(
            parsed.directories.count("gps") + parsed.directories.count("interop") + parsed.directories.count("ifd1"),
            0u);
    }
    {
        SCOPED_TRACE("values outside the file, overflowing sizes and unknown types are dropped");
        TiffBuilder builder;
        // Entries 1 to 3 get their type, count and offset patched below; entry 4 has type 99. The
        // sound entry at the end shows that reading goes on after bad ones.
        builder.directories = {{{short_field(o, 256, 1)},
                                {long_field(o, 270, 0)},
                                {long_field(o, 37500, 0)},
                                {long_field(o, 37510, 0)},
                                {Field{50000, 99, 1, Bytes(4, 1)}},
                                {short_field(o, 257, 2)}}};
        Bytes file = builder.build();
        auto patch = [&](int entry, std::uint16_t type, std::uint32_t count, std::uint32_t offset) {
            // 8 bytes of header and 2 of entry count come first; within an entry the type is at 2,
            // the count at 4 and the offset at 8. The index is the listed position, since build()
            // does not sort.
            TiffBuilder::put(file, 8 + 2 + 12 * entry + 2, u16_bytes(o, type));
            TiffBuilder::put(file, 8 + 2 + 12 * entry + 4, u32_bytes(o, count));
            TiffBuilder::put(file, 8 + 2 + 12 * entry + 8, u32_bytes(o, offset));
        };
        patch(1, 2, 100, std::uint32_t(file.size()) - 50);  // runs past the end
        patch(2, 5, 0x20000001, 8);                         // 8 * count wraps 32 bits to 8
        // In 32 bits 0xFFFFFFF0 + 0x20 is 0x10, which looks like an end inside the file, so the
        // bounds check must not rest on a wrapping sum.
        patch(3, 7, 0x20, 0xFFFFFFF0);                      // offset + count wraps 32 bits
        const auto segment = read_tiff_exif(file);
        ASSERT_TRUE(segment);
        EXPECT_EQ(parse_segment(*segment).directories.at("ifd0"),
                  (std::vector<Field>{short_field(o, 256, 1), short_field(o, 257, 2)}));
    }
    {
        SCOPED_TRACE("not a TIFF, BigTIFF, IFD0 outside or cut short");
        const Bytes good = camera_tiff(o).build();
        Bytes big_tiff = good;
        big_tiff[2] = 43;
        Bytes far_ifd0 = good;
        // Adding the two bytes of the entry count to this offset gives 0 in 32 bits.
        TiffBuilder::put(far_ifd0, 4, u32_bytes(o, 0xFFFFFFFE));
        // Ends inside IFD0's first entry: its 11 entries start at 10 and are 12 bytes each.
        const Bytes cut(good.begin(), good.begin() + 20);
        for (const Bytes& bad :
             {Bytes{}, Bytes{'I', 'I', 42, 0}, Bytes{'I', 'M', 42, 0, 8, 0, 0, 0, 0, 0}, big_tiff, far_ifd0, cut}) {
            EXPECT_FALSE(read_tiff_exif(bad));
        }
    }
    {
        SCOPED_TRACE("65535 entries give up at the size limit");
        Bytes file = {'I', 'I', 42, 0, 8, 0, 0, 0, 0xFF, 0xFF};
        for (std::uint32_t k = 0; k < 0xFFFF; ++k) {
            // A valid entry, tag 256 as SHORT with value 1. Nothing is wrong with any single one;
            // 65535 of them take 786420 bytes, far more than one segment holds.
            const Bytes entry = {0x00, 0x01, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0};
            file.insert(file.end(), entry.begin(), entry.end());
        }
        file.insert(file.end(), 4, 0);
        EXPECT_FALSE(read_tiff_exif(file));
    }
}

Bytes icc_tiff(ByteOrder o, std::uint16_t type, const Bytes& profile) {
    TiffBuilder builder;
    builder.order = o;
    // The profile is the second entry, after one of 12 bytes; the patches below count on that. The
    // caller picks the type, and a profile of up to four bytes lies in the entry.
    builder.directories = {{{short_field(o, 256, 1)}, {Field{34675, type, std::uint32_t(profile.size()), profile}}}};
    return builder.build();
}

TEST(ReadTiffIccProfile, FindsTheProfileOnlyWhereItIsWhole) {
    const Bytes profile = ascii("....ProPhoto RGB....");
    for (const ByteOrder o : kOrders) {
        EXPECT_EQ(read_tiff_icc_profile(icc_tiff(o, 7, profile)), profile);
        EXPECT_EQ(read_tiff_icc_profile(icc_tiff(o, 1, profile)), profile) << "type is not looked at";
        EXPECT_EQ(read_tiff_icc_profile(icc_tiff(o, 7, Bytes{1, 2, 3})), (Bytes{1, 2, 3})) << "short value inline";
    }
    const ByteOrder o = ByteOrder::Little;
    Bytes past_end = icc_tiff(o, 7, profile);
    // Offset 4 in the entry is the count. A count as large as the file cannot fit, as the value
    // starts behind the header.
    TiffBuilder::put(past_end, 8 + 2 + 12 + 4, u32_bytes(o, past_end.size()));
    Bytes wrapping = icc_tiff(o, 7, profile);
    TiffBuilder::put(wrapping, 8 + 2 + 12 + 4, u32_bytes(o, 0x20));
    TiffBuilder::put(wrapping, 8 + 2 + 12 + 8, u32_bytes(o, 0xFFFFFFF0));
    Bytes claims_more_entries = icc_tiff(o, 7, profile);
    // 26 bytes hold the header, the first entry and the tag and type of the second, while the
    // entry count still says 2.
    claims_more_entries.resize(8 + 2 + 12 + 4);  // the profile entry is cut off
    Bytes magic_43 = icc_tiff(o, 7, profile);
    magic_43[2] = 43;
    TiffBuilder no_profile;
    no_profile.directories = {{{short_field(o, 256, 1)}}};
    for (const Bytes& bad :
         {past_end, wrapping, claims_more_entries, magic_43, no_profile.build(), Bytes{'I', 'I', 42, 0}}) {
        EXPECT_FALSE(read_tiff_icc_profile(bad));
    }
}

// A segment with GPS in the middle of other data: IFD0 (linked to a next directory), GPS IFD
// with long and short values, then an EXIF IFD, so a clearing that reaches too far shows.
struct GpsSegment {
    ByteOrder order;
    Bytes segment;
    std::vector<std::pair<std::size_t, std::size_t>> cleared;  // [from, to) in segment bytes
    std::size_t ifd0 = 0;                                      // in segment bytes
};

GpsSegment gps_segment(ByteOrder o) {
    TiffBuilder builder;
    builder.order = o;
    // Entry 0 of the GPS directory is short and is cleared along with the directory; entries 1 and
    // 2 have values outside it that need ranges of their own.
    builder.directories = {
        {{ascii_field(271, "Pixmoor camera")}, {{34853, 4, 1, {}}, 1}, {{34665, 4, 1, {}}, 2}},
        {{ascii_field(1, "N")},
         {rational_field(o, 2, {{35, 1}, {40, 1}, {1234, 100}})},
         {ascii_field(29, "2024:05:01")}},
        {{ascii_field(36867, "2024:05:01 10:00:00")}},
    };
    // Links to the EXIF directory, so the next-directory offset is not 0 and its move can be
    // checked.
    builder.ifd0_next = 2;
    // Braced initialisers run from left to right, so build() has filled directory_at before it is
    // read. Offsets from the builder count from the block and need the segment header added.
    GpsSegment out{o, segment_of(builder.build()), {}, builder.directory_at[0] + kExifSegmentHeaderSize};
    const std::size_t gps = builder.directory_at[1] + kExifSegmentHeaderSize;
    out.cleared.push_back({gps, gps + 2 + 12 * 3 + 4});
    for (int e : {1, 2}) {
        const std::size_t at = builder.value_at.at({1, e}) + kExifSegmentHeaderSize;
        out.cleared.push_back({at, at + builder.directories[1][e].field.value.size()});
    }
    return out;
}

Bytes with_cleared(Bytes bytes, const std::vector<std::pair<std::size_t, std::size_t>>& ranges) {
    for (auto [from, to] : ranges) std::fill(bytes.begin() + from, bytes.begin() + std::min(to, bytes.size()), 0);
    return bytes;
}

// IFD0 of gps_segment without its GPSInfo entry (the second of three): the EXIF pointer entry
// and the next-directory offset move up 12 bytes, the count becomes 2, the freed bytes are zero.
Bytes without_gps_entry(Bytes bytes, const GpsSegment& input) {
    const std::size_t entries = input.ifd0 + 2;
    // Counted from the first entry, bytes 24 to 40 are the third entry and the link; they go to
    // 12. The ranges overlap, which std::copy allows when the target starts before the source.
    // Bytes 28 to 40 are then left over and zeroed.
    std::copy(bytes.begin() + entries + 24, bytes.begin() + entries + 36 + 4, bytes.begin() + entries + 12);
    std::fill(bytes.begin() + entries + 28, bytes.begin() + entries + 40, 0);
    TiffBuilder::put(bytes, input.ifd0, u16_bytes(input.order, 2));
    return bytes;
}

TEST(RemoveGpsInfo, RemovesTheEntryAndZeroesTheGpsBytes) {
    for (const ByteOrder o : kOrders) {
        const GpsSegment input = gps_segment(o);
        const Bytes stripped = remove_gps_info(input.segment);
        EXPECT_EQ(stripped, without_gps_entry(with_cleared(input.segment, input.cleared), input));
        EXPECT_EQ(remove_gps_info(stripped), stripped) << "a second pass finds no GPSInfo entry";

        // What a reader of the result sees: IFD0 holds Make and the EXIF pointer, then the link.
        const Bytes block(stripped.begin() + kExifSegmentHeaderSize, stripped.end());
        const std::size_t ifd0 = input.ifd0 - kExifSegmentHeaderSize;
        EXPECT_EQ(read_u16(o, block, ifd0), 2);
        EXPECT_EQ(read_u16(o, block, ifd0 + 2), 271);
        // The EXIF pointer is now the second entry, at 2 + 12; in the source it was the third, at
        // 26. The link likewise moved from 38 to 26.
        EXPECT_EQ(read_u16(o, block, ifd0 + 14), 34665);
        const Bytes source(input.segment.begin() + kExifSegmentHeaderSize, input.segment.end());
        EXPECT_EQ(read_u32(o, block, ifd0 + 14 + 8), read_u32(o, source, ifd0 + 26 + 8)) << "EXIF IFD offset";
        EXPECT_EQ(read_u32(o, block, ifd0 + 26), read_u32(o, source, ifd0 + 38)) << "next directory";
        EXPECT_NE(read_u32(o, block, ifd0 + 26), 0u);
    }
}

TEST(RemoveGpsInfo, LeavesOtherSegmentsAlone) {
    const ByteOrder o = ByteOrder::Big;
    TiffBuilder no_gps;
    no_gps.order = o;
    no_gps.directories = {{{ascii_field(271, "Pixmoor camera")}, {short_field(o, 274, 1)}}};
    const Bytes without_gps = segment_of(no_gps.build());
    EXPECT_EQ(remove_gps_info(without_gps), without_gps);

    Bytes not_exif = gps_segment(o).segment;
    not_exif[4] = 'e';
    Bytes not_app1 = gps_segment(o).segment;
    not_app1[1] = 0xE2;
    const Bytes short_block = {0xFF, 0xE1, 0, 15, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0};
    const Bytes header_only = {0xFF, 0xE1, 0, 8, 'E', 'x', 'i', 'f', 0, 0};
    for (const Bytes& input : {not_exif, not_app1, short_block, header_only, Bytes{}}) {
        EXPECT_EQ(remove_gps_info(input), input);
    }
}

TEST(RemoveGpsInfo, ClearsOnlyInsideTheBlock) {
    const ByteOrder o = ByteOrder::Little;
    GpsSegment input = gps_segment(o);
    const std::size_t block_end = input.segment.size();
    const std::size_t gps_pointer_value = input.ifd0 + 2 + 12 + 8;
    {
        SCOPED_TRACE("a GPS IFD offset outside the block: only the entry is removed");
        Bytes segment = input.segment;
        TiffBuilder::put(segment, gps_pointer_value, u32_bytes(o, 0xFFFFFFF0));
        EXPECT_EQ(remove_gps_info(segment), without_gps_entry(segment, input));
    }
    {
        SCOPED_TRACE("a value running past the end is cleared up to the end");
        Bytes segment = input.segment;
        const std::size_t latitude_entry = input.cleared[0].first + 2 + 12;
        // Now the 24-byte value starts 8 bytes before the end of the block, so 16 of its bytes lie
        // outside. The offset is relative to the block, hence the subtraction of the header size.
        TiffBuilder::put(segment, latitude_entry + 8, u32_bytes(o, block_end - kExifSegmentHeaderSize - 8));
        auto ranges = input.cleared;
        // The bytes where the value used to lie stay as they are, since no entry refers to them
        // now; the last 8 bytes of the segment are cleared instead.
        ranges[1] = {block_end - 8, block_end};
        EXPECT_EQ(remove_gps_info(segment), without_gps_entry(with_cleared(segment, ranges), input));
    }
    {
        SCOPED_TRACE("a GPS IFD claiming 65535 entries is cleared up to the end");
        Bytes segment = input.segment;
        // 65535 entries would take far more room than the block has, so the clearing runs over the
        // EXIF directory behind the GPS data too.
        TiffBuilder::put(segment, input.cleared[0].first, u16_bytes(o, 0xFFFF));
        const Bytes stripped = remove_gps_info(segment);
        ASSERT_EQ(stripped.size(), segment.size());
        EXPECT_TRUE(
            std::all_of(stripped.begin() + input.cleared[0].first, stripped.end(), [](auto b) { return b == 0; }));
    }
    {
        SCOPED_TRACE("an IFD0 whose count runs past the block moves what lies inside it");
        Bytes segment = input.segment;
        TiffBuilder::put(segment, input.ifd0, u16_bytes(o, 0xFFFF));
        const Bytes stripped = remove_gps_info(segment);
        ASSERT_EQ(stripped.size(), segment.size());
        // The count still goes down by one. The entries behind the removed one move up 12 bytes as
        // far as the block reaches, which frees the last 12 bytes.
        EXPECT_EQ(read_u16(o, stripped, input.ifd0), 0xFFFE);
        EXPECT_EQ(read_u16(o, stripped, input.ifd0 + 14), 34665);
        EXPECT_TRUE(std::all_of(stripped.end() - 12, stripped.end(), [](auto b) { return b == 0; }));
    }
}

struct OrientationCase {
    const char* name;
    Field field;
    Orientation expected;
    bool one_short;  // the one form that is read, and so the one that is set upright
};

std::vector<OrientationCase> orientation_cases(ByteOrder o) {
    // Values 0 and 9 have the right form but no meaning as an orientation: they read as AsStored,
    // yet are still set to 1. LONG 6 and two SHORTs carry a 6 in the wrong form, so they are
    // neither read nor changed.
    return {
        {"6", short_field(o, 274, 6), Orientation::RotateClockwise, true},
        {"2", short_field(o, 274, 2), Orientation::MirrorHorizontal, true},
        {"8", short_field(o, 274, 8), Orientation::RotateCounterClockwise, true},
        {"1", short_field(o, 274, 1), Orientation::AsStored, true},
        {"0", short_field(o, 274, 0), Orientation::AsStored, true},
        {"9", short_field(o, 274, 9), Orientation::AsStored, true},
        {"LONG 6", long_field(o, 274, 6), Orientation::AsStored, false},
        {"two SHORTs", Field{274, 3, 2, u32_bytes(o, 0x00060006)}, Orientation::AsStored, false},
        {"other tag", short_field(o, 275, 6), Orientation::AsStored, false},
    };
}

Bytes orientation_segment(ByteOrder o, const Field& field) {
    TiffBuilder builder;
    builder.order = o;
    builder.directories = {{{ascii_field(271, "Pixmoor camera")}, {field}}};
    return segment_of(builder.build());
}

TEST(ReadOrientation, OnlyOneShortOfTwoToEight) {
    for (const ByteOrder o : kOrders) {
        for (const OrientationCase& c : orientation_cases(o)) {
            EXPECT_EQ(read_exif_orientation(orientation_segment(o, c.field)), c.expected) << c.name;
        }
    }
    TiffBuilder builder;
    builder.directories = {{{short_field(ByteOrder::Little, 274, 6)}}};
    const Bytes segment = segment_of(builder.build());
    // The tag is read as soon as its whole entry is there: header 10, TIFF header 8, count 2.
    const std::size_t entry_end = kExifSegmentHeaderSize + 8 + 2 + 12;
    for (std::size_t cut = 0; cut < segment.size(); ++cut) {
        // The entry ends at 10 + 8 + 2 + 12 = 32 of 36 bytes. From there on the value is found,
        // although the next-directory offset is still incomplete.
        const auto expected = cut < entry_end ? Orientation::AsStored : Orientation::RotateClockwise;
        EXPECT_EQ(read_exif_orientation(Bytes(segment.begin(), segment.begin() + cut)), expected) << cut;
    }
}

TEST(SetOrientationUpright, RewritesTheOneShortValueInPlace) {
    for (const ByteOrder o : kOrders) {
        for (const OrientationCase& c : orientation_cases(o)) {
            SCOPED_TRACE(c.name);
            const Bytes segment = orientation_segment(o, c.field);
            const Bytes upright = with_upright_orientation(segment);
            ASSERT_EQ(upright.size(), segment.size());
            if (!c.one_short) {
                EXPECT_EQ(upright, segment);
                continue;
            }
            // The value field of IFD0's second entry: segment header, TIFF header, count, one entry.
            const std::size_t value_at = kExifSegmentHeaderSize + 8 + 2 + 12 + 8;
            EXPECT_EQ(read_u16(o, upright, value_at), 1);
            Bytes expected = segment;
            TiffBuilder::put(expected, value_at, u16_bytes(o, 1));
            EXPECT_EQ(upright, expected);
        }
    }
    // Not an EXIF segment, or one cut inside the Orientation entry: given back as it came.
    const Bytes segment = orientation_segment(ByteOrder::Big, short_field(ByteOrder::Big, 274, 6));
    // The last cut is at 42. Both value bytes are there, but the entry ends at 44, so it counts as
    // incomplete.
    for (const std::size_t cut : {std::size_t{0}, std::size_t{9}, kExifSegmentHeaderSize + 8 + 2 + 12 + 10}) {
        const Bytes part(segment.begin(), segment.begin() + cut);
        EXPECT_EQ(with_upright_orientation(part), part) << cut;
    }
}

// Every reader over every prefix of a realistic block and over random corruptions of it: none
// may read outside its input (the sanitizer build checks), and each keeps its own promises.
TEST(TiffReaders, SurviveTruncationAndCorruption) {
    const Bytes tiff = camera_tiff(ByteOrder::Big).build();
    // A fixed seed gives the same inputs on each run, so a failure can be repeated.
    std::mt19937 random(12345);
    std::vector<Bytes> inputs;
    for (std::size_t cut = 0; cut <= tiff.size(); ++cut) inputs.emplace_back(tiff.begin(), tiff.begin() + cut);
    for (int i = 0; i < 2000; ++i) {
        Bytes mutated = tiff;
        // At most four of the 358 bytes change, so much of the structure survives and the readers
        // often get past the header checks.
        for (int k = 0; k < 4; ++k) mutated[random() % mutated.size()] = static_cast<std::uint8_t>(random());
        inputs.push_back(std::move(mutated));
    }
    for (const Bytes& input : inputs) {
        if (const auto segment = read_tiff_exif(input)) {
            ASSERT_TRUE(is_exif_segment(*segment));
            ASSERT_EQ(std::size_t((*segment)[2] << 8 | (*segment)[3]) + 2, segment->size());
        }
        (void)read_tiff_icc_profile(input);
        // The input is wrapped as it is, TIFF or not, because these functions take segments and
        // have to cope with any block inside.
        const Bytes segment = segment_of(input);
        // Clearing and moving happen inside the buffer, so the size must not change whatever the
        // block holds.
        ASSERT_EQ(remove_gps_info(segment).size(), segment.size());
        (void)read_exif_orientation(segment);
        ASSERT_EQ(with_upright_orientation(segment).size(), segment.size());
    }
}

}  // namespace
}  // namespace pixmoor
