// Conversion to sRGB: which profiles convert and which count as sRGB already, every decoded
// layout converted in its own sample type with alpha left alone, CMYK through its profile, and
// profiles Little CMS cannot use leaving the pixels as they were.

#include "processing/colour/srgb_conversion.hpp"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/psnr.hpp"

namespace pixmoor {
namespace {

Bytes read_profile(const std::string& name) {
    const char* dir = std::getenv("PIXMOOR_FIXTURE_DIR");
    std::ifstream in(std::string(dir != nullptr ? dir : PIXMOOR_FIXTURE_DIR) + "/colour/profiles/" + name,
                     std::ios::binary);
    // A missing profile comes back as empty bytes, which leave the pixels unconverted; this check
    // keeps such a file from passing for a profile that counts as sRGB.
    EXPECT_TRUE(in.good()) << "missing profile " << name;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Takes over the profile: it is closed here, and the handle must not be used afterwards. The first
// save, with no buffer, only reports the size; the second fills a buffer of that size.
Bytes saved(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    EXPECT_TRUE(cmsSaveProfileToMem(profile, nullptr, &size));
    Bytes bytes(size);
    EXPECT_TRUE(cmsSaveProfileToMem(profile, bytes.data(), &size));
    cmsCloseProfile(profile);
    return bytes;
}

void describe(cmsHPROFILE profile, const char* description) {
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", description);
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
    cmsMLUfree(text);
}

// An RGB profile made by Little CMS: the sRGB primaries moved by `shift` in x, under `gamma`
// (0 for sRGB's own curve), named `description`.
Bytes rgb_profile(double gamma, double shift, const char* description) {
    // Parametric type 4 takes the exponent, then a, b, c and d: inputs of at least d give (a * x +
    // b) to the power 2.4, smaller ones c * x. These values are sRGB's curve, with its straight
    // part below 0.04045.
    const cmsFloat64Number srgb_parameters[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    cmsToneCurve* curve =
        gamma == 0 ? cmsBuildParametricToneCurve(nullptr, 4, srgb_parameters) : cmsBuildGamma(nullptr, gamma);
    // One curve serves all three channels, so it is freed once, after the profile has been made
    // from it.
    cmsToneCurve* curves[3] = {curve, curve, curve};
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.64 + shift, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    describe(profile, description);
    return saved(profile);
}

Bytes grey_profile(double gamma) {
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    return saved(profile);
}

// Every 8-bit RGB value in steps of 15, and the greys between.
DecodedImage rgb8_chart() {
    // The 18 values a channel run from 0 to 17 * 15 = 255, and 18 * 18 * 18 = 5832 pixels fill the
    // 324x18 image exactly.
    DecodedImage image{18 * 18, 18, 3, SampleType::U8, {}};
    for (int r = 0; r < 18; ++r) {
        for (int g = 0; g < 18; ++g) {
            for (int b = 0; b < 18; ++b) {
                for (const int v : {r, g, b}) image.data.push_back(static_cast<std::uint8_t>(v * 15));
            }
        }
    }
    return image;
}

// Judges by the pixels alone: a conversion that leaves the whole chart unchanged counts as none.
// The chart's spread of colours lets a change of primaries or curve show in at least some samples.
bool converted(const Bytes& profile) {
    DecodedImage image = rgb8_chart();
    const PixelBuffer before = image.data;
    convert_to_srgb(image, profile);
    return image.data != before;
}

// Some descriptions contradict the colours: sRGB values named Adobe RGB must stay as they are,
// while gamma 2.2 or a moved red must convert even under sRGB's usual name. The tolerance lies
// between the two shifts of red's x, 0.0005 accepted and 0.01 not.
TEST(ConvertToSrgb, ComparesColorantsAndCurvesNotNames) {
    const std::vector<std::tuple<const char*, Bytes, bool>> cases = {
        {"icc-profiles-free sRGB", read_profile("srgb_icc_free.icc"), false},
        {"colord sRGB", read_profile("srgb_colord.icc"), false},
        {"Ghostscript sRGB", read_profile("srgb_ghostscript.icc"), false},
        {"Little CMS sRGB", saved(cmsCreate_sRGBProfile()), false},
        {"sRGB primaries moved within the tolerance", rgb_profile(0, 0.0005, "sRGB-ish"), false},
        {"sRGB named Adobe RGB", rgb_profile(0, 0, "Adobe RGB (1998)"), false},
        {"Adobe RGB", read_profile("adobe_rgb.icc"), true},
        {"ProPhoto", read_profile("prophoto.icc"), true},
        {"Display P3", read_profile("display_p3.icc"), true},
        {"sRGB primaries under gamma 2.2", rgb_profile(2.2, 0, "sRGB IEC61966-2.1"), true},
        {"sRGB primaries, red moved by 0.01", rgb_profile(0, 0.01, "sRGB IEC61966-2.1"), true},
    };
    for (const auto& [name, profile, expected] : cases) {
        EXPECT_EQ(converted(profile), expected) << name;
    }
}

TEST(ConvertToSrgb, ProfilesItCannotUseLeaveThePixels) {
    const Bytes adobe = read_profile("adobe_rgb.icc");
    Bytes wrong_size = adobe;
    // An ICC profile opens with its size as four big-endian bytes. Flipping bit 6 of the lowest
    // one makes the stated size differ by 64 from what it was, with the other bytes intact.
    wrong_size[3] ^= 0x40;
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"no profile", {}},
        {"bytes that are no profile", Bytes(600, 0x5A)},
        {"Adobe RGB cut in half", Bytes(adobe.begin(), adobe.begin() + adobe.size() / 2)},
        {"a header that claims another size", wrong_size},
        {"a CMYK profile on RGB pixels", read_profile("cmyk.icc")},
        {"a Lab profile", saved(cmsCreateLab4Profile(nullptr))},
    };
    for (const auto& [name, profile] : cases) {
        EXPECT_FALSE(converted(profile)) << name;
    }
}

// nclx code points (ITU-T H.273) as a profile: Display P3 with sRGB's curve converts as the Display
// P3 ICC profile does, every other primaries and curve of the table builds a profile that converts,
// and sRGB's or unspecified primaries, curves no profile expresses and unknown codes give nothing.
TEST(RgbProfileForCicp, ConvertsAsTheProfileItStandsForOrGivesNothing) {
    const auto p3 = rgb_profile_for_cicp(12, 13);
    ASSERT_TRUE(p3.has_value());
    // The same code points give the same bytes at any time: the header carries no creation date.
    EXPECT_TRUE(std::all_of(p3->begin() + 24, p3->begin() + 36, [](std::uint8_t b) { return b == 0; }));
    DecodedImage by_nclx = rgb8_chart();
    DecodedImage by_icc = rgb8_chart();
    convert_to_srgb(by_nclx, *p3);
    convert_to_srgb(by_icc, read_profile("display_p3.icc"));
    // If neither image had changed, the comparison below would pass without testing anything.
    ASSERT_NE(by_icc.data, rgb8_chart().data);
    for (std::size_t i = 0; i < by_icc.data.size(); ++i) {
        ASSERT_LE(std::abs(by_nclx.data[i] - by_icc.data[i]), 1) << "sample " << i;
    }

    for (const std::uint16_t primaries : {4, 5, 6, 7, 8, 9, 11, 12, 22}) {
        for (const std::uint16_t transfer : {1, 4, 5, 6, 8, 13, 14, 15}) {
            const auto profile = rgb_profile_for_cicp(primaries, transfer);
            EXPECT_TRUE(profile && converted(*profile)) << primaries << "/" << transfer;
        }
    }
    // Both halves of a pair must be usable. Primaries 1 give nothing even with transfer 8, which
    // other primaries accept; primaries 12 are usable, yet give nothing with transfers 2, 7, 16 or
    // 65535.
    const std::vector<std::pair<std::uint16_t, std::uint16_t>> nothing = {
        {1, 13}, {1, 1},  {1, 8},   {2, 13}, {12, 2},     {12, 16},   {9, 16},
        {9, 18}, {12, 7}, {10, 13}, {3, 13}, {65535, 13}, {12, 65535}};
    for (const auto& [primaries, transfer] : nothing) {
        EXPECT_FALSE(rgb_profile_for_cicp(primaries, transfer).has_value()) << primaries << "/" << transfer;
    }
}

// Reads the data as three 8-bit samples a pixel without looking at channels or sample type, so
// both images must have that layout.
double psnr_of(const DecodedImage& a, const DecodedImage& b) {
    return psnr(Rgb8Image{a.width, a.height, a.data}, Rgb8Image{b.width, b.height, b.data});
}

// The BT.709 transfer and its copies are read as sRGB's curve, as they are for BT.709 primaries
// (which convert nothing): with BT.470BG primaries (5), which nearly agree with sRGB's, only the
// primaries convert, neutral greys stay where they are and the chart stays close to its plain
// decode. Read as the exact camera curve, mid-grey 128 became 139.
TEST(RgbProfileForCicp, Bt709TransfersConvertOnlyThePrimaries) {
    // Transfer 13 is sRGB's own curve, so this image has only its primaries converted; it is what
    // each transfer in the loop must match byte for byte.
    DecodedImage primaries_only = rgb8_chart();
    convert_to_srgb(primaries_only, rgb_profile_for_cicp(5, 13).value());
    const double plain_psnr = psnr_of(primaries_only, rgb8_chart());
    for (const std::uint16_t transfer : {1, 6, 14, 15}) {
        DecodedImage chart = rgb8_chart();
        convert_to_srgb(chart, rgb_profile_for_cicp(5, transfer).value());
        EXPECT_EQ(chart.data, primaries_only.data) << transfer;
        EXPECT_NEAR(psnr_of(chart, rgb8_chart()), plain_psnr, 1.0) << transfer;

        // One row holds each grey from 0 to 255 as an equal triple. The check reads the green
        // sample at 3 * v + 1; for 128 that is index 385, which must be 127, 128 or 129.
        DecodedImage greys{256, 1, 3, SampleType::U8, {}};
        for (int v = 0; v < 256; ++v) greys.data.insert(greys.data.end(), 3, static_cast<std::uint8_t>(v));
        convert_to_srgb(greys, rgb_profile_for_cicp(5, transfer).value());
        for (int v = 0; v < 256; ++v) {
            ASSERT_LE(std::abs(int(greys.data[3 * v + 1]) - v), 1) << "grey " << v << " transfer " << transfer;
        }
    }
}

// The reference: Little CMS's own transform of the same pixels, built by hand.
PixelBuffer reference(const Bytes& profile, cmsUInt32Number format, const PixelBuffer& pixels, std::size_t count,
                      bool grey) {
    cmsHPROFILE input = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    cmsHPROFILE output = nullptr;
    // The transform uses the same format on both sides, so grey samples need a grey output
    // profile; the sRGB profile is an RGB one and does not fit a one-channel format. The grey
    // profile carries sRGB's curve instead.
    if (grey) {
        const cmsFloat64Number srgb_parameters[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
        cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgb_parameters);
        output = cmsCreateGrayProfile(cmsD50_xyY(), curve);
        cmsFreeToneCurve(curve);
    } else {
        output = cmsCreate_sRGBProfile();
    }
    // Results are compared byte for byte, so the intent and black point compensation here are part
    // of the expectation. Without cmsFLAGS_COPY_ALPHA Little CMS would not write the extra
    // channel, and alpha would not be carried over.
    cmsHTRANSFORM transform = cmsCreateTransform(input, format, output, format, INTENT_RELATIVE_COLORIMETRIC,
                                                 cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_COPY_ALPHA);
    PixelBuffer out(pixels.size());
    cmsDoTransform(transform, pixels.data(), out.data(), static_cast<cmsUInt32Number>(count));
    cmsDeleteTransform(transform);
    cmsCloseProfile(input);
    cmsCloseProfile(output);
    return out;
}

// Lays typed values out as raw bytes in the machine's own byte order, the way a decoded image
// holds them: three uint16_t values fill six bytes.
template <class T>
PixelBuffer samples(std::initializer_list<T> values) {
    PixelBuffer out(values.size() * sizeof(T));
    std::memcpy(out.data(), std::data(values), out.size());
    return out;
}

TEST(ConvertToSrgb, EveryLayoutInItsOwnSampleTypeAlphaUntouched) {
    const Bytes adobe = read_profile("adobe_rgb.icc");
    const Bytes linear_grey = grey_profile(1.0);
    struct Case {
        const char* name;
        const Bytes& profile;
        std::uint8_t channels;
        SampleType sample;
        PixelBuffer data;
        // The layout as the reference transform reads it. For grey stored as RGB it is a
        // one-channel format, although channels is 3.
        cmsUInt32Number reference_format;
        bool grey;
    };
    const std::vector<Case> cases = {
        {"RGB8", adobe, 3, SampleType::U8, samples<std::uint8_t>({10, 200, 30, 0, 255, 0, 128, 128, 128}), TYPE_RGB_8,
         false},
        {"RGBA8", adobe, 4, SampleType::U8, samples<std::uint8_t>({10, 200, 30, 7, 0, 255, 0, 200}), TYPE_RGBA_8,
         false},
        {"RGB16", adobe, 3, SampleType::U16, samples<std::uint16_t>({1000, 52000, 7000, 0, 65535, 0}), TYPE_RGB_16,
         false},
        {"RGBA16", adobe, 4, SampleType::U16, samples<std::uint16_t>({1000, 52000, 7000, 12345, 0, 65535, 0, 65535}),
         TYPE_RGBA_16, false},
        {"RGB float", adobe, 3, SampleType::F32, samples<float>({0.1f, 0.8f, 0.2f, 0.0f, 1.0f, 0.0f}), TYPE_RGB_FLT,
         false},
        {"grey8", linear_grey, 1, SampleType::U8, samples<std::uint8_t>({0, 10, 128, 255}), TYPE_GRAY_8, true},
        {"grey+alpha8", linear_grey, 2, SampleType::U8, samples<std::uint8_t>({10, 99, 128, 3}), TYPE_GRAYA_8, true},
        {"grey16", linear_grey, 1, SampleType::U16, samples<std::uint16_t>({0, 300, 40000}), TYPE_GRAY_16, true},
        // A grey JPEG decoded by TurboJPEG: three equal samples a pixel, each converted as grey.
        {"grey as RGB8", linear_grey, 3, SampleType::U8, samples<std::uint8_t>({10, 10, 10, 128, 128, 128}),
         TYPE_GRAY_8, true},
    };
    for (const Case& c : cases) {
        const std::size_t sample_size = sample_bytes(c.sample);
        // Pixels are counted as the reference sees them. RGBA16 has 16 bytes, so 16 / 2 / 4 = 2
        // pixels; "grey as RGB8" has 6 bytes and counts as 6 grey pixels, while the image itself
        // is 6 / 3 = 2 pixels wide.
        const std::size_t per_pixel = T_CHANNELS(c.reference_format) + T_EXTRA(c.reference_format);
        const std::size_t count = c.data.size() / sample_size / per_pixel;
        DecodedImage image{static_cast<std::uint32_t>(c.data.size() / sample_size / c.channels), 1, c.channels,
                           c.sample, c.data};
        convert_to_srgb(image, c.profile);
        EXPECT_EQ(image.data, reference(c.profile, c.reference_format, c.data, count, c.grey)) << c.name;
        // Equality alone would also hold if neither side had converted anything.
        EXPECT_NE(image.data, c.data) << c.name;
    }
}

TEST(ConvertToSrgb, GreyStaysGreyAndWrongChannelCountsStay) {
    DecodedImage grey_as_rgb{2, 1, 3, SampleType::U8, samples<std::uint8_t>({60, 60, 60, 200, 200, 200})};
    convert_to_srgb(grey_as_rgb, grey_profile(1.0));
    EXPECT_EQ(grey_as_rgb.data[0], grey_as_rgb.data[1]);
    EXPECT_EQ(grey_as_rgb.data[1], grey_as_rgb.data[2]);
    EXPECT_EQ(grey_as_rgb.data[3], grey_as_rgb.data[5]);
    // Linear 60 is 60 / 255 = 0.235 of full light, which sRGB's curve encodes as about 133.
    EXPECT_GT(grey_as_rgb.data[0], 60) << "a linear grey is lighter in sRGB";

    // An RGB profile cannot say what grey samples mean, nor a grey one what RGBA ones do.
    const PixelBuffer grey_pixels = samples<std::uint8_t>({10, 128, 250});
    DecodedImage grey{3, 1, 1, SampleType::U8, grey_pixels};
    convert_to_srgb(grey, read_profile("adobe_rgb.icc"));
    EXPECT_EQ(grey.data, grey_pixels);
    // A grey profile converts the three-channel pixels above, but with a fourth channel it does
    // not apply and the pixels must be left alone.
    const PixelBuffer rgba_pixels = samples<std::uint8_t>({10, 128, 250, 255});
    DecodedImage rgba{1, 1, 4, SampleType::U8, rgba_pixels};
    convert_to_srgb(rgba, grey_profile(1.0));
    EXPECT_EQ(rgba.data, rgba_pixels);
}

TEST(ConvertToSrgb, SaturatedColoursKeepTheirSaturation) {
    // Adobe RGB's pure green lies outside sRGB: it becomes sRGB's purest green, not a duller one.
    DecodedImage image{2, 1, 3, SampleType::U8, samples<std::uint8_t>({0, 255, 0, 255, 0, 0})};
    // Each pixel must end with its main channel at 255 and the other two at 5 or less. The second
    // pixel is pure red, whose x and y are the same in Adobe RGB and sRGB.
    convert_to_srgb(image, read_profile("adobe_rgb.icc"));
    EXPECT_EQ(image.data[1], 255);
    EXPECT_LE(image.data[0], 5);
    EXPECT_LE(image.data[2], 5);
    EXPECT_EQ(image.data[3], 255);
    EXPECT_LE(image.data[4], 5);
    EXPECT_LE(image.data[5], 5);
}

TEST(CmykToSrgb, ReadsInksEitherWayRound) {
    const Bytes cmyk = read_profile("cmyk.icc");
    const auto plain = cmyk_to_srgb(cmyk, false);
    const auto inverted = cmyk_to_srgb(cmyk, true);
    ASSERT_TRUE(plain && inverted);
    // Three pixels of four inks: none, full cyan, full black. Read plainly, 0 means no ink; the
    // flipped copy says the same with 255, so full ink becomes 255 - 255 = 0 there.
    const std::array<std::uint8_t, 12> inks = {0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 255};
    std::array<std::uint8_t, 12> flipped{};
    for (std::size_t i = 0; i < inks.size(); ++i) flipped[i] = static_cast<std::uint8_t>(255 - inks[i]);
    std::array<std::uint8_t, 9> from_plain{};
    std::array<std::uint8_t, 9> from_inverted{};
    plain->convert(inks.data(), from_plain.data(), 3);
    inverted->convert(flipped.data(), from_inverted.data(), 3);
    EXPECT_EQ(from_plain, from_inverted);
    // Each pixel fills three output bytes: paper at 0 to 2, cyan at 3 to 5, black at 6 to 8. Black
    // ink alone may still average 60 a channel, since it need not come out as zero.
    EXPECT_GE(from_plain[0] + from_plain[1] + from_plain[2], 3 * 250) << "paper white";
    EXPECT_GT(from_plain[5], 150) << "cyan ink leaves blue light";
    EXPECT_LT(from_plain[3], 100) << "cyan ink takes red light";
    EXPECT_LE(from_plain[6] + from_plain[7] + from_plain[8], 3 * 60) << "black ink";

    EXPECT_FALSE(cmyk_to_srgb(read_profile("adobe_rgb.icc"), false)) << "an RGB profile";
    // The cut at 4000 bytes needs a fixture longer than that; the start of the profile is kept and
    // the rest is gone.
    EXPECT_FALSE(cmyk_to_srgb(Bytes(cmyk.begin(), cmyk.begin() + 4000), false)) << "cut short";
    EXPECT_FALSE(cmyk_to_srgb(Bytes(), true)) << "none";
}

}  // namespace
}  // namespace pixmoor
