// The JPEG side of metadata: the marker walk that finds the EXIF segment and the colour
// profile, the profile put together from its chunks, the wide-gamut test on profile bytes, and
// putting a segment into an encoded JPEG.

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "processing/exif/exif_insert.hpp"
#include "processing/exif/icc_profile.hpp"
#include "processing/exif/jpeg_metadata.hpp"
#include "support/byte_strings.hpp"

namespace pixmoor {
namespace {

// One marker segment: FF, marker, big-endian length counting itself, payload.
Bytes segment(std::uint8_t marker, const Bytes& payload) {
    // The length field counts its own two bytes but not FF and the marker. The 65-byte payload of
    // kDqt gives 67, written as 00 43, and a segment of 69 bytes. Two bytes hold at most 65535, so
    // the payload must stay at or below 65533 bytes.
    const std::size_t length = payload.size() + 2;
    return concat({{0xFF, marker, std::uint8_t(length >> 8), std::uint8_t(length & 0xFF)}, payload});
}

const Bytes kSoi = {0xFF, 0xD8};
const Bytes kApp0 = segment(0xE0, concat({text("JFIF"), {0, 1, 1, 0, 0, 1, 0, 1, 0, 0}}));
const Bytes kDqt = segment(0xDB, Bytes(65, 1));
const Bytes kSof0 = segment(0xC0, {8, 0, 16, 0, 16, 1, 1, 0x11, 0});
const Bytes kSos = segment(0xDA, {1, 1, 0, 0, 63, 0});
const Bytes kScanAndEoi = {0x12, 0x34, 0xFF, 0x00, 0x56, 0xFF, 0xD9};

Bytes exif_app1(std::string_view marker_text) {
    // The TIFF header is big-endian with IFD0 at offset 8, and the directory there has zero
    // entries. The marker text after it belongs to no entry; it just makes one segment differ from
    // another, so a comparison shows which one was found.
    return segment(0xE1, concat({text("Exif"), {0, 0}, text("MM"), {0, 42, 0, 0, 0, 8, 0, 0}, text(marker_text)}));
}
Bytes xmp_app1() { return segment(0xE1, concat({text("http://ns.adobe.com/xap/1.0/"), {0}, text("<x:xmpmeta/>")})); }
Bytes icc_app2(std::string_view description, std::uint8_t chunk = 1, std::uint8_t chunks = 1) {
    // The description sits between 40 and 8 zero bytes, so a wide-gamut name has to be found
    // inside the profile data and not at its edge.
    return segment(0xE2,
                   concat({text("ICC_PROFILE"), {0, chunk, chunks}, Bytes(40, 0), text(description), Bytes(8, 0)}));
}

// A profile chunk holding data as it is.
Bytes icc_chunk(const Bytes& data, std::uint8_t chunk, std::uint8_t chunks) {
    // No padding here, unlike icc_app2(), so the joined profile can be compared byte for byte with
    // the concatenated data.
    return segment(0xE2, concat({text("ICC_PROFILE"), {0, chunk, chunks}, data}));
}

struct WalkCase {
    const char* name;
    Bytes file;
    bool check_profile;
    std::optional<Bytes> exif;
    bool wide_gamut;
};

TEST(ReadJpegMetadata, WalksTheHeaderSegments) {
    const Bytes exif = exif_app1("first");
    const Bytes tail = concat({kDqt, kSof0, kSos, kScanAndEoi});
    const Bytes exif_running_past_end =
        concat({kSoi, kApp0, {0xFF, 0xE1, 0x01, 0x00}, text("Exif"), {0, 0}, text("MM")});
    Bytes cut_exif = concat({kSoi, kApp0, exif, tail});
    // Keeps all but the last byte of the EXIF segment and drops the tail. The length field is
    // unchanged and so asks for one byte too many.
    cut_exif.resize(kSoi.size() + kApp0.size() + exif.size() - 1);
    Bytes long_exif_in_short_file = concat({kSoi, kApp0, exif_app1("x")});
    // Offset 3 within the segment is the low length byte. Its value goes from 19 to 20, with no
    // carry into the high byte, so the file is now one byte too short for the segment.
    long_exif_in_short_file[kSoi.size() + kApp0.size() + 3] += 1;

    // The last two values of a row are the expected results; {} means no EXIF segment. The rows
    // fix where the walk ends: at a frame header, at the scan, at a byte that is not FF where a
    // marker should be, at a length below 2 or at a segment that overruns the file. What was found
    // before that point is kept, as in the last row. With the profile check on, the walk goes on
    // past the EXIF segment and looks into later chunks too.
    const std::vector<WalkCase> cases = {
        {"after APP0", concat({kSoi, kApp0, exif, tail}), false, exif, false},
        {"right after SOI", concat({kSoi, exif, tail}), false, exif, false},
        {"XMP before it is skipped", concat({kSoi, kApp0, xmp_app1(), exif, tail}), false, exif, false},
        {"the first of two", concat({kSoi, exif, exif_app1("second"), tail}), false, exif, false},
        {"after the frame header: not found",
         concat({kSoi, kApp0, kDqt, kSof0, exif, kSos, kScanAndEoi}),
         false,
         {},
         false},
        {"after a progressive frame header",
         concat({kSoi, segment(0xC2, {8, 0, 16, 0, 16, 1, 1, 0x11, 0}), exif}),
         false,
         {},
         false},
        {"after the scan: not found", concat({kSoi, kSos, exif, kScanAndEoi}), false, {}, false},
        {"DHT and DAC-like markers are skipped",
         concat({kSoi, segment(0xC4, Bytes(20, 0)), segment(0xC8, {1}), exif, tail}), false, exif, false},
        {"standalone markers are stepped over", concat({kSoi, {0xFF, 0xD0}, {0xFF, 0xD7}, exif, tail}), false, exif,
         false},
        {"a stray byte between segments ends the walk", concat({kSoi, kApp0, {0x00}, exif, tail}), false, {}, false},
        {"a length under 2 ends the walk", concat({kSoi, {0xFF, 0xE0, 0, 1}, exif, tail}), false, {}, false},
        {"running past the end of the file", exif_running_past_end, false, {}, false},
        {"cut one byte short", cut_exif, false, {}, false},
        {"length one past the end", long_exif_in_short_file, false, {}, false},
        {"ending exactly at the end of the file", concat({kSoi, kApp0, exif}), false, exif, false},
        {"no SOI", concat({kApp0, exif, tail}), false, {}, false},
        {"too short", {0xFF, 0xD8, 0xFF, 0xE1, 0}, false, {}, false},
        {"empty", {}, false, {}, false},
        {"Adobe RGB profile", concat({kSoi, kApp0, icc_app2("Adobe RGB (1998)"), exif, tail}), true, exif, true},
        {"Adobe RGB profile, check not asked", concat({kSoi, kApp0, icc_app2("Adobe RGB (1998)"), exif, tail}), false,
         exif, false},
        {"profile after the EXIF segment", concat({kSoi, exif, icc_app2("ProPhoto RGB"), tail}), true, exif, true},
        {"sRGB profile", concat({kSoi, kApp0, icc_app2("sRGB IEC61966-2.1"), exif, tail}), true, exif, false},
        {"wide name in the second chunk",
         concat({kSoi, icc_app2("sRGB", 1, 2), icc_app2("WideGamut", 2, 2), tail}),
         true,
         {},
         true},
        {"name split across chunks",
         concat({kSoi, icc_app2("Adobe", 1, 2), icc_app2(" RGB", 2, 2), tail}),
         true,
         {},
         false},
        {"profile after the frame header", concat({kSoi, kSof0, icc_app2("Adobe RGB"), kSos}), true, {}, false},
        {"not ICC_PROFILE",
         concat({kSoi, segment(0xE2, concat({text("MPF"), {0}, text("Adobe RGB........")})), tail}),
         true,
         {},
         false},
        {"profile chunk running past the end",
         concat({kSoi, exif, {0xFF, 0xE2, 0x01, 0x00}, text("ICC_PROFILE"), {0, 1, 1}, text("Adobe RGB")}), true, exif,
         false},
    };
    for (const WalkCase& c : cases) {
        const JpegMetadata found = read_jpeg_metadata(c.file, c.check_profile);
        EXPECT_EQ(found.exif_segment, c.exif) << c.name;
        EXPECT_EQ(found.wide_gamut, c.wide_gamut) << c.name;
    }
}

TEST(ReadJpegMetadata, NeverReadsPastTheFile) {
    const Bytes file =
        concat({kSoi, kApp0, xmp_app1(), icc_app2("Adobe RGB"), exif_app1("x"), kDqt, kSof0, kSos, kScanAndEoi});
    for (std::size_t cut = 0; cut <= file.size(); ++cut) {
        // A copy of exactly the prefix, so the sanitizer build sees any read past it.
        const Bytes prefix(file.begin(), file.begin() + cut);
        for (const bool check : {false, true}) {
            const JpegMetadata found = read_jpeg_metadata(prefix, check);
            if (found.exif_segment) {
                EXPECT_LE(found.exif_segment->size(), cut);
            }
        }
    }
}

TEST(ReadJpegIccProfile, PutsTheChunksTogetherInNumberOrder) {
    const Bytes a = text("first part "), b = text("second part "), c = text("third part");
    const Bytes whole = concat({a, b, c});
    const Bytes tail = concat({kDqt, kSof0, kSos, kScanAndEoi});
    // Also APP2, but with another identifier, so it must not be taken for a chunk or disturb the
    // numbering.
    const Bytes mpf = segment(0xE2, concat({text("MPF"), {0}, text("not a profile")}));
    Bytes cut_last_chunk = concat({kSoi, icc_chunk(a, 1, 2), icc_chunk(b, 2, 2)});
    cut_last_chunk.pop_back();
    // The profile is given out whole or not at all. Chunks 1 to n must each occur once and agree
    // on n: of three chunks, 1 and 3 alone give nothing, and a repeated chunk 1 gives nothing even
    // though its copies are equal and chunk 2 is there. File order does not matter: 3, 1, 2 joins
    // as 1, 2, 3. An empty chunk adds no bytes, but a profile with no bytes at all counts as none.
    const std::tuple<const char*, Bytes, std::optional<Bytes>> cases[] = {
        {"one chunk", concat({kSoi, kApp0, icc_chunk(whole, 1, 1), tail}), whole},
        {"three chunks in order", concat({kSoi, icc_chunk(a, 1, 3), icc_chunk(b, 2, 3), icc_chunk(c, 3, 3), tail}),
         whole},
        {"three chunks out of order", concat({kSoi, icc_chunk(c, 3, 3), icc_chunk(a, 1, 3), icc_chunk(b, 2, 3), tail}),
         whole},
        {"other segments between the chunks",
         concat({kSoi, icc_chunk(a, 1, 3), exif_app1("x"), mpf, icc_chunk(b, 2, 3), kDqt, icc_chunk(c, 3, 3), tail}),
         whole},
        {"an empty chunk among them", concat({kSoi, icc_chunk(a, 1, 2), icc_chunk({}, 2, 2), tail}), a},
        {"a chunk missing", concat({kSoi, icc_chunk(a, 1, 3), icc_chunk(c, 3, 3), tail}), std::nullopt},
        {"a chunk twice", concat({kSoi, icc_chunk(a, 1, 2), icc_chunk(a, 1, 2), icc_chunk(b, 2, 2), tail}),
         std::nullopt},
        {"counts that differ", concat({kSoi, icc_chunk(a, 1, 2), icc_chunk(b, 2, 3), tail}), std::nullopt},
        {"chunk number 0", concat({kSoi, icc_chunk(a, 0, 1), tail}), std::nullopt},
        {"chunk number above the count", concat({kSoi, icc_chunk(a, 1, 1), icc_chunk(b, 2, 1), tail}), std::nullopt},
        {"count 0", concat({kSoi, icc_chunk(a, 1, 0), tail}), std::nullopt},
        {"only empty chunks", concat({kSoi, icc_chunk({}, 1, 1), tail}), std::nullopt},
        {"the last chunk cut short", cut_last_chunk, std::nullopt},
        {"a chunk after the frame header", concat({kSoi, icc_chunk(a, 1, 2), kSof0, icc_chunk(b, 2, 2), kSos}),
         std::nullopt},
        {"a header too short to be a chunk", concat({kSoi, segment(0xE2, text("ICC_PROFILE")), tail}), std::nullopt},
        {"no profile", concat({kSoi, kApp0, mpf, exif_app1("x"), tail}), std::nullopt},
        {"not a JPEG", text("ICC_PROFILE is not a JPEG file"), std::nullopt},
    };
    for (const auto& [name, file, expected] : cases) {
        EXPECT_EQ(read_jpeg_icc_profile(file), expected) << name;
    }
}

TEST(ReadJpegIccProfile, NeverReadsPastTheFile) {
    // The halves have an EXIF segment between them, so many cuts leave chunk 1 complete and chunk
    // 2 missing or partial.
    const Bytes file = concat({kSoi, kApp0, icc_chunk(text("one half, "), 1, 2), exif_app1("x"),
                               icc_chunk(text("the other half"), 2, 2), kDqt, kSof0, kSos, kScanAndEoi});
    for (std::size_t cut = 0; cut <= file.size(); ++cut) {
        const Bytes prefix(file.begin(), file.begin() + cut);
        const auto profile = read_jpeg_icc_profile(prefix);
        if (profile) {
            // A cut may give no profile, but a profile that is given must be complete; the first
            // half by itself would be wrong.
            EXPECT_EQ(*profile, text("one half, the other half"));
        }
    }
}

TEST(IsWideGamutProfile, MatchesSingleByteAndBigEndianUtf16Names) {
    // Names match case-sensitively and anywhere in the data. In big-endian UTF-16 the zero byte
    // comes first, as in 0 'P' 0 'r'; the row with the zero bytes second is little-endian and does
    // not match. Names one letter short check that nothing beyond the end is accepted.
    const std::pair<Bytes, bool> cases[] = {
        {text("desc....AdobeRGB"), true},
        {text("Compatible with Adobe RGB (1998)"), true},
        {text("....ROMM RGB...."), true},
        {text("ProPhoto"), true},  // exactly 8 bytes
        {text("xx Wide Gamut RGB"), true},
        {text("WideGamutRGB"), true},
        {text("sRGB IEC61966-2.1"), false},
        {text("adobe rgb (1998)"), false},
        {text("Adobe-RGB 1998"), false},
        {text("AdobeRG"), false},
        {text("ROMM RG"), false},
        {text("ROMM RGB"), true},
        {Bytes{'A', 0, 'd', 0, 'o', 0, 'b', 0, 'e', 0, ' ', 0, 'R', 0, 'G', 0, 'B', 0}, false},
        {Bytes{0, 'P', 0, 'r', 0, 'o', 0, 'P', 0, 'h', 0, 'o', 0, 't', 0, 'o'}, true},
        {Bytes{0, 'A', 0, 'd', 0, 'o', 0, 'b', 0, 'e', 0, 'R', 0, 'G'}, false},
        {Bytes{0, 's', 0, 'R', 0, 'G', 0, 'B', 0, ' ', 0, 'b', 0, 'u', 0, 'i', 0, 'l', 0, 't', 0, '-', 0, 'i', 0, 'n'},
         false},
        {Bytes{}, false},
    };
    for (const auto& [profile, expected] : cases) {
        EXPECT_EQ(is_wide_gamut_profile(profile), expected) << std::string(profile.begin(), profile.end());
    }
}

TEST(InsertExifSegment, GoesAfterApp0OrSoi) {
    const Bytes exif = exif_app1("carried");
    const Bytes body = concat({kDqt, kSof0, kSos, kScanAndEoi});
    // The APP0 length of 64 would put its end at offset 68, but the file has 10 bytes. The
    // insertion point is then the end of the file.
    Bytes app0_past_end = concat({kSoi, {0xFF, 0xE0, 0x00, 0x40}, text("JFIF")});
    // APP0 counts only directly after SOI. Six bytes are the least from which its length can be
    // read: a length of 2 ends APP0 at offset 6, where the segment goes. With five bytes the
    // length is incomplete, so the segment goes right after SOI. Input shorter than SOI comes back
    // unchanged.
    const std::tuple<const char*, Bytes, Bytes> cases[] = {
        {"after APP0", concat({kSoi, kApp0, body}), concat({kSoi, kApp0, exif, body})},
        {"no APP0", concat({kSoi, kDqt, kSof0, kSos, kScanAndEoi}), concat({kSoi, exif, body})},
        {"APP0 not first", concat({kSoi, kDqt, kApp0}), concat({kSoi, exif, kDqt, kApp0})},
        {"APP0 longer than the file", app0_past_end, concat({app0_past_end, exif})},
        {"SOI only", kSoi, concat({kSoi, exif})},
        {"six bytes with APP0", {0xFF, 0xD8, 0xFF, 0xE0, 0, 2}, concat({{0xFF, 0xD8, 0xFF, 0xE0, 0, 2}, exif})},
        {"five bytes: no APP0 read", {0xFF, 0xD8, 0xFF, 0xE0, 0}, concat({kSoi, exif, {0xFF, 0xE0, 0}})},
        {"one byte", {0xFF}, {0xFF}},
        {"empty", {}, {}},
    };
    for (const auto& [name, jpeg, expected] : cases) {
        EXPECT_EQ(insert_exif_segment(jpeg, exif), expected) << name;
    }
}

TEST(JpegWithExifSegment, ReplacesTheFirstExifSegmentOnly) {
    const Bytes first = exif_app1("first");
    const Bytes second = exif_app1("second");
    const Bytes changed = exif_app1("chang");
    const Bytes xmp = xmp_app1();
    const Bytes body = concat({kDqt, kSof0, kSos, kScanAndEoi});
    const Bytes file = concat({kSoi, kApp0, first, xmp, second, body});
    // The last argument decides about XMP: true keeps it, false drops it. The second EXIF segment
    // stays in either case.
    EXPECT_EQ(jpeg_with_exif_segment(file, changed, true), concat({kSoi, kApp0, changed, xmp, second, body}));
    EXPECT_EQ(jpeg_with_exif_segment(file, std::nullopt, true), concat({kSoi, kApp0, xmp, second, body}));
    EXPECT_EQ(jpeg_with_exif_segment(file, changed, false), concat({kSoi, kApp0, changed, second, body}));
    const Bytes without = concat({kSoi, kApp0, body});
    EXPECT_EQ(jpeg_with_exif_segment(without, changed, true), without) << "no segment: none added";
    // The EXIF segment follows the frame header, where the walk has ended, so even a call that
    // asks for removal leaves the file as it is.
    const Bytes after_frame = concat({kSoi, kSof0, first, kSos, kScanAndEoi});
    EXPECT_EQ(jpeg_with_exif_segment(after_frame, std::nullopt, false), after_frame) << "nothing past the frame";
}

// Box: 4-byte size, type, content. The Exif box's content: offset 0, then the TIFF block.
Bytes box(std::string_view type, const Bytes& content) {
    // Unlike a JPEG segment length, the size covers the whole box, its own four bytes and the type
    // included: the 5-byte codestream below gives 13, written 00 00 00 0D.
    const std::size_t size = content.size() + 8;
    return concat({{std::uint8_t(size >> 24), std::uint8_t(size >> 16), std::uint8_t(size >> 8), std::uint8_t(size)},
                   text(type),
                   content});
}

TEST(InsertExifBox, WrapsACodestreamOrJoinsAContainer) {
    const Bytes exif = exif_app1("carried");
    // The first 10 bytes of the segment are dropped: marker, length and the identifier with its
    // two zero bytes. The box holds the TIFF block after a four-byte offset of zero.
    const Bytes exif_box = box("Exif", concat({{0, 0, 0, 0}, Bytes(exif.begin() + 10, exif.end())}));
    const Bytes signature = {0, 0, 0, 12, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    const Bytes file_type = box("ftyp", concat({text("jxl "), {0, 0, 0, 0}, text("jxl ")}));
    const Bytes codestream = {0xFF, 0x0A, 1, 2, 3};
    const Bytes wrapped = insert_exif_box(codestream, exif);
    EXPECT_EQ(wrapped, concat({signature, file_type, exif_box, box("jxlc", codestream)}));
    // The growth covers the signature (12), the file type box (20), the Exif box (8 + 4 + 17 for
    // this 27-byte segment) and the 8-byte header of jxlc: 69 bytes in all.
    EXPECT_EQ(wrapped.size(), codestream.size() + exif_box_growth(exif.size()));

    // A file that already has boxes keeps them; the Exif box goes between the file type box and
    // the first codestream box.
    const Bytes container = concat({signature, file_type, box("jxlp", {0, 0, 0, 0, 0xFF, 0x0A})});
    EXPECT_EQ(insert_exif_box(container, exif),
              concat({signature, file_type, exif_box, box("jxlp", {0, 0, 0, 0, 0xFF, 0x0A})}));
    EXPECT_EQ(insert_exif_box(kSoi, exif), kSoi) << "not JPEG XL: unchanged";
    EXPECT_EQ(insert_exif_box(codestream, xmp_app1()), codestream) << "not EXIF: unchanged";
}

}  // namespace
}  // namespace pixmoor
