// HEIF through libheif, and AVIF through libavif with libheif behind it: layouts, transform
// boxes, the decode cap, the error texts, and what is read from a HEIF file before decoding.
// Fixtures come from tests/fixtures/heif.fixtures.sh, the nclx-tagged ones from colour.fixtures.sh.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "processing/colour/srgb_conversion.hpp"
#include "processing/decode/decode.hpp"
#include "processing/exif/exif_segment.hpp"
#include "processing/exif/heif_metadata.hpp"
#include "processing/exif/icc_profile.hpp"
#include "processing/exif/orientation.hpp"
#include "processing/input_format.hpp"
#include "processing/pixel_convert.hpp"
#include "support/psnr.hpp"

namespace pixmoor {
namespace {

using Rgb = std::array<int, 3>;
// The upright picture of the orientation fixtures, 96x64, one colour per quadrant.
constexpr Rgb RED{220, 30, 30};
constexpr Rgb GREEN{30, 200, 30};
constexpr Rgb BLUE{30, 30, 220};
constexpr Rgb WHITE{240, 240, 240};
// GREEN at alpha 128 over white: c * 128 / 255 + 255 * 127 / 255.
constexpr Rgb HALF_GREEN_ON_WHITE{142, 227, 142};

Bytes read_fixture(const std::string& name) {
    const char* dir = std::getenv("PIXMOOR_FIXTURE_DIR");
    std::ifstream in(std::string(dir != nullptr ? dir : PIXMOOR_FIXTURE_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << "missing fixture " << name;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
Bytes heif_fixture(const std::string& name) { return read_fixture("heif/" + name); }

Rgb8Image rgb_of(Result<DecodedImage> decoded) {
    EXPECT_TRUE(decoded.ok()) << decoded.error();
    if (!decoded) return {};
    auto rgb = to_rgb8(std::move(decoded).value());
    EXPECT_TRUE(rgb.ok()) << rgb.error();
    return rgb ? std::move(rgb).value() : Rgb8Image();
}

Rgb pixel_at(const Rgb8Image& image, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = image.pixels.data() + (std::size_t{y} * image.width + x) * 3;
    return {p[0], p[1], p[2]};
}

// The centre of each quadrant against the colours expected there, lossy coding allowed for.
void expect_quadrants(const Rgb8Image& image, std::array<Rgb, 4> expected, int tolerance = 12) {
    const std::uint32_t xs[] = {image.width / 4, image.width * 3 / 4};
    const std::uint32_t ys[] = {image.height / 4, image.height * 3 / 4};
    for (int q = 0; q < 4; ++q) {
        const Rgb got = pixel_at(image, xs[q % 2], ys[q / 2]);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(got[c], expected[q][c], tolerance)
                << "quadrant " << q << ": (" << got[0] << "," << got[1] << "," << got[2] << ")";
        }
    }
}

void expect_upright(const Rgb8Image& image) {
    ASSERT_EQ(image.width, 96u);
    ASSERT_EQ(image.height, 64u);
    expect_quadrants(image, {RED, GREEN, BLUE, WHITE});
}

TEST(DecodeHeif, ReadsEveryLayout) {
    struct Case {
        const char* file;
        std::uint32_t width, height;
        std::uint8_t channels;
        SampleType sample;
    };
    const Case cases[] = {
        {"no_alpha.heic", 96, 64, 3, SampleType::U8},      {"alpha.heic", 96, 64, 4, SampleType::U8},
        {"deep10.heic", 128, 96, 3, SampleType::U16},      {"deep12.heic", 128, 96, 3, SampleType::U16},
        {"grid.heic", 300, 200, 3, SampleType::U8},        {"avif_no_pixi.avif", 96, 64, 4, SampleType::U8},
        {"avif_deep12.avif", 128, 96, 3, SampleType::U16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto decoded = decode_heif(heif_fixture(c.file));
        ASSERT_TRUE(decoded.ok()) << decoded.error();
        EXPECT_EQ(decoded->width, c.width);
        EXPECT_EQ(decoded->height, c.height);
        EXPECT_EQ(int(decoded->channels), int(c.channels));
        EXPECT_EQ(decoded->sample, c.sample);
    }
    expect_quadrants(rgb_of(decode_heif(heif_fixture("alpha.heic"))), {RED, HALF_GREEN_ON_WHITE, BLUE, WHITE});
    // The same picture encoded without its alpha plane: the colour stored under it shows.
    expect_quadrants(rgb_of(decode_heif(heif_fixture("no_alpha.heic"))), {RED, GREEN, BLUE, WHITE});
}

TEST(DecodeHeif, GridAndDeepImagesKeepThePicture) {
    // Against the pictures the files were made from: HEVC at quality 90 gives 29.5 dB on the
    // grainy grid picture and 22.4 dB on the 4:2:0 stripes of the deep one. Two tiles swapped
    // drop the grid to 13 dB; deep samples read at the wrong scale darken the picture further.
    // The command-line tests hold the same files to 45 dB against heif-convert.
    const Rgb8Image grid_source = rgb_of(decode_image(heif_fixture("grid_source.png")));
    EXPECT_GT(psnr(rgb_of(decode_heif(heif_fixture("grid.heic"))), grid_source), 27.0);
    const Rgb8Image deep_source = rgb_of(decode_image(heif_fixture("deep_source.png")));
    for (const char* file : {"deep10.heic", "deep12.heic"}) {
        EXPECT_GT(psnr(rgb_of(decode_heif(heif_fixture(file))), deep_source), 20.0) << file;
    }
}

TEST(DecodeHeif, AppliesRotationAndMirrorBoxesNotTheExifTag) {
    for (int n = 1; n <= 8; ++n) {
        SCOPED_TRACE("orientation " + std::to_string(n));
        // Stored turned, with the boxes and the tag that undo it: the boxes are applied.
        expect_upright(rgb_of(decode_heif(heif_fixture("orient_" + std::to_string(n) + ".heic"))));
        // The tag alone turns nothing: HEIF readers follow the boxes only.
        expect_upright(rgb_of(decode_heif(heif_fixture("tag_only_" + std::to_string(n) + ".heic"))));
    }
}

TEST(DecodeHeif, FailuresCarryTheirText) {
    const std::pair<const char*, const char*> cases[] = {
        {"not_heif.heic", "HEIF decode: "},
        {"truncated.heic", "HEIF decode: "},
        // Refused before libheif allocates anything.
        {"huge_dims.heic", "Image too large to decode: 30000x30000 needs 5.0 GiB, above the 512 MiB limit"},
        // 346 MiB of RGB would fit; libheif's own copy of it, held while ours is filled, does not.
        {"large_dims.heic", "Image too large to decode: 11000x11000 needs 692.4 MiB, above the 512 MiB limit"},
    };
    for (const auto& [file, expected] : cases) {
        auto decoded = decode_heif(heif_fixture(file));
        ASSERT_FALSE(decoded.ok()) << file;
        EXPECT_EQ(decoded.error().rfind(expected, 0), 0u) << file << ": " << decoded.error();
        EXPECT_GT(decoded.error().size(), std::string_view("HEIF decode: ").size()) << file;
    }
}

TEST(DecodeAvif, HandsOnRotationAndMirrorAsTheOrientation) {
    using enum Orientation;
    struct Case {
        const char* file;
        Orientation orientation;
    };
    const Case cases[] = {
        {"avif_turn_0_none.avif", AsStored},      {"avif_turn_0_0.avif", MirrorVertical},
        {"avif_turn_0_1.avif", MirrorHorizontal}, {"avif_turn_1_none.avif", RotateCounterClockwise},
        {"avif_turn_1_0.avif", Transpose},        {"avif_turn_1_1.avif", Transverse},
        {"avif_turn_2_none.avif", Rotate180},     {"avif_turn_2_0.avif", MirrorHorizontal},
        {"avif_turn_2_1.avif", MirrorVertical},   {"avif_turn_3_none.avif", RotateClockwise},
        {"avif_turn_3_0.avif", Transverse},       {"avif_turn_3_1.avif", Transpose},
    };
    const InputFormatEntry& avif_row = input_format_for_extension("avif");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes bytes = heif_fixture(c.file);
        auto decoded = decode_avif(bytes);
        ASSERT_TRUE(decoded.ok()) << decoded.error();
        EXPECT_EQ(decoded->orientation, c.orientation);
        expect_upright(turn_upright(rgb_of(std::move(decoded->image)), decoded->orientation));
        // libheif applies the same boxes itself.
        expect_upright(rgb_of(decode_heif(bytes)));
        // The table's AVIF decoder takes libavif's route and hands the orientation on.
        auto input = avif_row.decode(bytes, std::nullopt, {});
        ASSERT_TRUE(input.ok()) << input.error();
        EXPECT_EQ(input->orientation, c.orientation);
    }
}

TEST(DecodeAvif, CropsToAValidCleanAperture) {
    auto decoded = decode_avif(heif_fixture("avif_crop.avif"));
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    const Rgb8Image image = rgb_of(std::move(decoded->image));
    // 64x40 from (16, 8) of the 96x64 picture: each quadrant still meets the middle.
    ASSERT_EQ(image.width, 64u);
    ASSERT_EQ(image.height, 40u);
    expect_quadrants(image, {RED, GREEN, BLUE, WHITE});
    EXPECT_EQ(decode_heif(heif_fixture("avif_crop.avif"))->width, 64u);
}

TEST(InputFormats, AvifThatLibavifRefusesGoesToLibheif) {
    const InputFormatEntry& avif_row = input_format_for_extension("avif");
    const Bytes no_pixi = heif_fixture("avif_no_pixi.avif");
    ASSERT_EQ(decode_avif(no_pixi).error(), "AVIF decode: BMFF parsing failed");
    auto input = avif_row.decode(no_pixi, std::nullopt, {});
    ASSERT_TRUE(input.ok()) << input.error();
    EXPECT_EQ(input->orientation, Orientation::AsStored);
    EXPECT_EQ(input->stored.width, 96u);
    expect_quadrants(rgb_of(std::move(input->image)), {RED, HALF_GREEN_ON_WHITE, BLUE, WHITE});

    // Refused by both: libavif's reason, in words.
    EXPECT_EQ(avif_row.decode(read_fixture("decode/misnamed_jpeg.avif"), std::nullopt, {}).error(),
              "AVIF decode: BMFF parsing failed");
    // 462 MiB of RGBA would fit; libavif's planes (4:4:4, 8-bit), held while it is filled, do not.
    EXPECT_EQ(decode_avif(heif_fixture("avif_large_dims.avif")).error(),
              "Image too large to decode: 11000x11000 needs 807.8 MiB, above the 512 MiB limit");
    // Too large for the cap: libavif stops at its size limit with a parse error, libheif reads
    // the container and names the size, which is the reason given.
    EXPECT_EQ(decode_avif(heif_fixture("avif_huge_dims.avif")).error(), "AVIF decode: BMFF parsing failed");
    EXPECT_EQ(avif_row.decode(heif_fixture("avif_huge_dims.avif"), std::nullopt, {}).error(),
              "Image too large to decode: 30000x30000 needs 5.0 GiB, above the 512 MiB limit");
}

TEST(InputFormats, HeicHeifAndHifShareTheHeifRow) {
    for (const char* key : {"heic", "heif", "hif"}) {
        const InputFormatEntry& row = input_format_for_extension(key);
        EXPECT_EQ(row.format, InputFormat::Heic) << key;
        EXPECT_EQ(row.expansion, heif_decodes_hevc() ? PathExpansion::Listed : PathExpansion::CountedHeic) << key;
        auto input = row.decode(heif_fixture("orient_6.heic"), std::nullopt, {});
        ASSERT_TRUE(input.ok()) << input.error();
        EXPECT_EQ(input->orientation, Orientation::AsStored) << "libheif has turned the pixels already";
    }
    const InputFormatEntry& row = input_format_for_extension("heic");
    // libheif's reason, and the cap's text.
    EXPECT_EQ(row.decode(heif_fixture("not_heif.heic"), std::nullopt, {}).error(),
              "HEIF decode: Invalid input: No 'ftyp' box");
    EXPECT_EQ(row.decode(heif_fixture("huge_dims.heic"), std::nullopt, {}).error(),
              "Image too large to decode: 30000x30000 needs 5.0 GiB, above the 512 MiB limit");
}

TEST(HeifMetadata, ExifComesWithItsOrientationSetToOne) {
    for (int n = 1; n <= 8; ++n) {
        const auto segment = read_heif_exif(heif_fixture("orient_" + std::to_string(n) + ".heic"));
        ASSERT_TRUE(segment.has_value()) << n;
        EXPECT_TRUE(is_exif_segment(*segment));
        EXPECT_EQ(read_exif_orientation(*segment), Orientation::AsStored) << n;
    }
    const auto gps = read_heif_exif(heif_fixture("gps.heic"));
    ASSERT_TRUE(gps.has_value());
    const std::string text(gps->begin(), gps->end());
    EXPECT_NE(text.find("Test Phone 1"), std::string::npos);
    // Files without an Exif item, or that are no HEIF at all.
    for (const char* file : {"no_alpha.heic", "not_heif.heic", "truncated.heic"}) {
        EXPECT_FALSE(read_heif_exif(heif_fixture(file)).has_value()) << file;
    }
}

TEST(HeifMetadata, ColourProfileFromTheColourBox) {
    const auto adobe = read_heif_icc_profile(heif_fixture("adobe_rgb.heic"));
    ASSERT_TRUE(adobe.has_value());
    EXPECT_TRUE(is_wide_gamut_profile(*adobe));
    const auto srgb = read_heif_icc_profile(heif_fixture("srgb.heic"));
    ASSERT_TRUE(srgb.has_value());
    EXPECT_FALSE(is_wide_gamut_profile(*srgb));
    EXPECT_FALSE(read_heif_icc_profile(heif_fixture("no_alpha.heic")).has_value());

    const InputFormatEntry& row = input_format_for_extension("heic");
    EXPECT_TRUE(row.read_metadata(heif_fixture("adobe_rgb.heic"), true).wide_gamut);
    EXPECT_FALSE(row.read_metadata(heif_fixture("srgb.heic"), true).wide_gamut);
    // Counted in the file's first job only; the profile goes to the colour step in every job.
    const InputMetadata later_job = row.read_metadata(heif_fixture("adobe_rgb.heic"), false);
    EXPECT_FALSE(later_job.wide_gamut);
    EXPECT_EQ(later_job.icc_profile, adobe);

    // An AVIF's profile goes to the colour step as well; AVIF inputs are not counted as wide-gamut.
    const InputMetadata avif =
        input_format_for_extension("avif").read_metadata(heif_fixture("avif_adobe_rgb.avif"), true);
    EXPECT_EQ(avif.icc_profile, adobe);
    EXPECT_FALSE(avif.wide_gamut);
    EXPECT_FALSE(input_format_for_extension("avif").read_metadata(heif_fixture("avif_crop.avif"), true).icc_profile);

    // An nclx box alone gives the profile of its code points, in either format, and is not counted.
    const auto nclx_p3 = rgb_profile_for_cicp(12, 13);
    const InputMetadata heic_p3 = row.read_metadata(read_fixture("colour/nclx_p3.heic"), true);
    EXPECT_EQ(heic_p3.icc_profile, nclx_p3);
    EXPECT_FALSE(heic_p3.wide_gamut);
    EXPECT_EQ(input_format_for_extension("avif").read_metadata(read_fixture("colour/nclx_p3.avif"), true).icc_profile,
              nclx_p3);
}

}  // namespace
}  // namespace pixmoor
