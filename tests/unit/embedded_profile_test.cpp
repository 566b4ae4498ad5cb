// Colour profiles read from the containers that carry them besides JPEG and TIFF: PNG's
// compressed iCCP chunk and WebP's ICCP chunk, and from each kind of file the fixtures hold.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include <zlib.h>

#include "processing/exif/icc_profile.hpp"
#include "processing/exif/jpeg_metadata.hpp"
#include "support/byte_strings.hpp"

namespace pixmoor {
namespace {

// PNG stores its numbers most significant byte first: 13 becomes 0, 0, 0, 13. The casts keep the
// low eight bits.
Bytes big_endian(std::uint32_t value) {
    return {std::uint8_t(value >> 24), std::uint8_t(value >> 16), std::uint8_t(value >> 8), std::uint8_t(value)};
}

// RIFF sizes run the other way: 13 becomes 13, 0, 0, 0.
Bytes little_endian(std::uint32_t value) {
    return {std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16), std::uint8_t(value >> 24)};
}

// The buffer starts at zlib's worst-case size; compress then overwrites size with the length
// really used, and the buffer is cut to it.
Bytes deflated(const Bytes& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    EXPECT_EQ(compress(out.data(), &size, data.data(), static_cast<uLong>(data.size())), Z_OK);
    out.resize(size);
    return out;
}

// A PNG chunk: length, type, data, CRC of type and data.
Bytes png_chunk(std::string_view type, const Bytes& data) {
    const Bytes typed = concat({text(type), data});
    // The length counts the data alone, so an empty chunk such as IEND says 0 and still takes 12
    // bytes.
    return concat({big_endian(static_cast<std::uint32_t>(data.size())), typed,
                   big_endian(static_cast<std::uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))))});
}

// The zero ends the name, and the byte after it is the compression method.
Bytes iccp(std::string_view name, std::uint8_t method, const Bytes& compressed) {
    return png_chunk("iCCP", concat({text(name), {0, method}, compressed}));
}

const Bytes kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// One pixel by one, 8 bits a sample, colour type 2, which is RGB. The image data below is
// therefore four bytes: a filter byte and three samples.
const Bytes kIhdr = png_chunk("IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0});
const Bytes kIdat = png_chunk("IDAT", deflated({0, 1, 2, 3}));
const Bytes kIend = png_chunk("IEND", {});

TEST(ReadPngIccProfile, InflatesTheChunkBeforeTheImageData) {
    const Bytes profile = text("a colour profile, compressed in the file");
    const Bytes good = iccp("ICC profile", 0, deflated(profile));
    Bytes bad_crc = good;
    // Flips one bit of the stored CRC and leaves the profile itself intact, so only a reader that
    // checks the CRC refuses it.
    bad_crc.back() ^= 1;
    Bytes cut_stream = deflated(profile);
    // Drops the four checksum bytes that end a zlib stream. All the profile's bytes can still be
    // inflated, but the stream never reports its end, and that must count as a failure.
    cut_stream.resize(cut_stream.size() - 4);
    Bytes overlong = concat({kPngSignature, kIhdr, good});
    // The signature takes 8 bytes and IHDR 25, so this is byte 36, the lowest byte of the iCCP
    // length. Nothing follows the chunk, so one more is enough to pass the end.
    overlong[kPngSignature.size() + kIhdr.size() + 3] += 1;  // the length now runs past the end
    // Files without IEND are deliberate: the profile must be found without reading on to the end.
    // The GIF text is as long as the PNG signature, so the chunks after it stay at their usual
    // offsets and only the signature can be the reason for refusal.
    const std::tuple<const char*, Bytes, std::optional<Bytes>> cases[] = {
        {"before IDAT", concat({kPngSignature, kIhdr, good, kIdat, kIend}), profile},
        {"after other ancillary chunks",
         concat({kPngSignature, kIhdr, png_chunk("tEXt", text("Comment\0x")), good, kIdat, kIend}), profile},
        {"a name of 79 bytes", concat({kPngSignature, kIhdr, iccp(std::string(79, 'n'), 0, deflated(profile)), kIdat}),
         profile},
        {"after IDAT", concat({kPngSignature, kIhdr, kIdat, good, kIend}), std::nullopt},
        {"a wrong CRC", concat({kPngSignature, kIhdr, bad_crc, kIdat}), std::nullopt},
        {"an empty name", concat({kPngSignature, kIhdr, iccp("", 0, deflated(profile)), kIdat}), std::nullopt},
        {"a name without its end in 80 bytes",
         concat({kPngSignature, kIhdr, png_chunk("iCCP", concat({Bytes(90, 'n'), deflated(profile)})), kIdat}),
         std::nullopt},
        {"compression method 1", concat({kPngSignature, kIhdr, iccp("p", 1, deflated(profile)), kIdat}), std::nullopt},
        {"no compressed data", concat({kPngSignature, kIhdr, png_chunk("iCCP", text("p")), kIdat}), std::nullopt},
        {"a stream cut short", concat({kPngSignature, kIhdr, iccp("p", 0, cut_stream), kIdat}), std::nullopt},
        {"not a zlib stream", concat({kPngSignature, kIhdr, iccp("p", 0, profile), kIdat}), std::nullopt},
        {"a chunk running past the end", overlong, std::nullopt},
        {"no iCCP", concat({kPngSignature, kIhdr, kIdat, kIend}), std::nullopt},
        {"not a PNG", concat({text("GIF89a.."), kIhdr, good}), std::nullopt},
    };
    for (const auto& [name, file, expected] : cases) {
        // Comparing optionals checks presence and content together; a refused profile is nullopt,
        // not empty bytes.
        EXPECT_EQ(read_png_icc_profile(file), expected) << name;
    }
}

// The limit applies to the inflated size and is inclusive. Repeated bytes compress to very little,
// so the chunk's own length gives no hint that the second profile is too large.
TEST(ReadPngIccProfile, StopsInflatingAtTheLargestProfile) {
    const Bytes just_fits(kMaxCompressedIccProfile, 7);
    const Bytes one_more(kMaxCompressedIccProfile + 1, 7);
    EXPECT_EQ(read_png_icc_profile(concat({kPngSignature, kIhdr, iccp("p", 0, deflated(just_fits)), kIdat})),
              just_fits);
    EXPECT_EQ(read_png_icc_profile(concat({kPngSignature, kIhdr, iccp("p", 0, deflated(one_more)), kIdat})),
              std::nullopt);
}

Bytes riff_chunk(std::string_view fourcc, const Bytes& data) {
    Bytes out = concat({text(fourcc), little_endian(static_cast<std::uint32_t>(data.size())), data});
    // Chunks start at even offsets. The pad byte is not counted in the size: three data bytes are
    // announced as 3 but take 12 with the header and the padding.
    if (data.size() % 2 == 1) out.push_back(0);
    return out;
}

Bytes webp(std::initializer_list<Bytes> chunks) {
    const Bytes body = concat(chunks);
    // The RIFF size leaves out its own eight header bytes but includes the four of WEBP, hence the
    // 4.
    return concat({text("RIFF"), little_endian(static_cast<std::uint32_t>(body.size() + 4)), text("WEBP"), body});
}

// Ten bytes of data: the flags, three reserved bytes, then width and height less one in three
// bytes each, so zeros mean 1x1.
Bytes vp8x(std::uint8_t flags) { return riff_chunk("VP8X", {flags, 0, 0, 0, 0, 0, 0, 0, 0, 0}); }

TEST(ReadWebpIccProfile, TakesTheChunkTheHeaderAnnounces) {
    const Bytes profile = text("an odd-sized profile");
    const Bytes image = riff_chunk("VP8L", Bytes(12, 1));
    Bytes overlong = webp({vp8x(0x20), riff_chunk("ICCP", profile), image});
    // The file header takes 12 bytes, the VP8X chunk 18 and the ICCP name 4, which leads to the
    // lowest byte of the size. The 100 added exceeds all that follows the profile.
    overlong[12 + 18 + 4] += 100;  // the ICCP size now runs past the end
    // Bit 0x20 of the flags announces a profile. Without it an ICCP chunk is ignored even when it
    // is present and whole.
    const std::tuple<const char*, Bytes, std::optional<Bytes>> cases[] = {
        {"after VP8X", webp({vp8x(0x20), riff_chunk("ICCP", profile), image}), profile},
        {"with alpha and EXIF flags too", webp({vp8x(0x2C), riff_chunk("ICCP", profile), image}), profile},
        {"after an odd-sized chunk and its pad byte",
         webp({vp8x(0x20), riff_chunk("XTRA", Bytes(3, 9)), riff_chunk("ICCP", profile), image}), profile},
        {"not announced", webp({vp8x(0x00), riff_chunk("ICCP", profile), image}), std::nullopt},
        {"after the image data", webp({vp8x(0x20), image, riff_chunk("ICCP", profile)}), std::nullopt},
        {"announced, not there", webp({vp8x(0x20), image}), std::nullopt},
        {"running past the end", overlong, std::nullopt},
        {"a simple file", webp({riff_chunk("VP8 ", Bytes(30, 1))}), std::nullopt},
        {"not WebP", concat({text("RIFF"), little_endian(30), text("WAVE"), vp8x(0x20), riff_chunk("ICCP", profile)}),
         std::nullopt},
    };
    for (const auto& [name, file, expected] : cases) {
        EXPECT_EQ(read_webp_icc_profile(file), expected) << name;
    }
}

TEST(ReadWebpIccProfile, NeverReadsPastTheFile) {
    const Bytes file = webp({vp8x(0x20), riff_chunk("XTRA", Bytes(5, 9)), riff_chunk("ICCP", text("profile")),
                             riff_chunk("VP8L", Bytes(12, 1))});
    // Tries each length from the empty file to the whole one, so cuts fall inside headers, sizes,
    // data and padding alike.
    for (std::size_t cut = 0; cut <= file.size(); ++cut) {
        // Copied into a buffer of its own, so the bytes after the cut do not lie within what the
        // reader was given.
        const Bytes prefix(file.begin(), file.begin() + cut);
        const auto profile = read_webp_icc_profile(prefix);
        // Finding nothing is accepted at any cut, but a profile that is returned must be complete,
        // never a shortened one.
        if (profile) {
            EXPECT_EQ(*profile, text("profile"));
        }
    }
}

Bytes read_colour_fixture(const std::string& name) {
    const char* dir = std::getenv("PIXMOOR_FIXTURE_DIR");
    std::ifstream in(std::string(dir != nullptr ? dir : PIXMOOR_FIXTURE_DIR) + "/colour/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << "missing fixture " << name;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Files written by Pillow, which embeds the profile's bytes unchanged; the CMYK profile is large
// enough to take three JPEG chunks.
TEST(EmbeddedProfiles, ReadFromEachKindOfFile) {
    // The readers share one signature, so plain function pointers can stand in the table beside
    // their files.
    const std::tuple<const char*, std::optional<Bytes> (*)(std::span<const std::uint8_t>), const char*> cases[] = {
        {"adobe_rgb.jpg", &read_jpeg_icc_profile, "profiles/adobe_rgb.icc"},
        {"cmyk.jpg", &read_jpeg_icc_profile, "profiles/cmyk.icc"},
        {"adobe_rgb.png", &read_png_icc_profile, "profiles/adobe_rgb.icc"},
        {"display_p3.png", &read_png_icc_profile, "profiles/display_p3.icc"},
        {"adobe_rgb.webp", &read_webp_icc_profile, "profiles/adobe_rgb.icc"},
        {"adobe_rgb.tif", &read_tiff_icc_profile, "profiles/adobe_rgb.icc"},
    };
    for (const auto& [file, reader, profile] : cases) {
        // The file's bytes are a temporary that is gone after this line; the result holds its own
        // copy.
        const auto found = reader(read_colour_fixture(file));
        ASSERT_TRUE(found.has_value()) << file;
        // Compared inside EXPECT_TRUE, so a mismatch prints the file name and not the profile's
        // bytes.
        EXPECT_TRUE(*found == read_colour_fixture(profile)) << file;
    }
    // Files without a profile must give nullopt, which keeps the readers from reporting an empty
    // profile instead.
    EXPECT_EQ(read_jpeg_icc_profile(read_colour_fixture("plain.jpg")), std::nullopt);
    EXPECT_EQ(read_png_icc_profile(read_colour_fixture("plain.png")), std::nullopt);
    EXPECT_EQ(read_webp_icc_profile(read_colour_fixture("plain.webp")), std::nullopt);
}

}  // namespace
}  // namespace pixmoor
