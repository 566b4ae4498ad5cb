/*
 * Checks the conversion of decoded images with one to four channels of 8-bit, 16-bit or float
 * samples into 8-bit RGB, with alpha blended over white. One table covers single pixels of many
 * layouts, and larger images then compare the integer cases with a floating-point formula. The
 * last tests check that RGB input keeps its storage and that a buffer too small for its stated
 * size, or an unsupported channel count, is refused.
 */
#include "processing/pixel_convert.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace pixmoor {
namespace {

// Copies the samples in as raw bytes and checks nothing against the dimensions or the sample type.
// The refusal tests rely on this to build images whose buffers do not match what they claim.
template <class T>
DecodedImage make_image(std::uint32_t width, std::uint32_t height, std::uint8_t channels, SampleType sample,
                        const std::vector<T>& samples) {
    DecodedImage image;
    image.width = width;
    image.height = height;
    image.channels = channels;
    image.sample = sample;
    image.data.resize(samples.size() * sizeof(T));
    std::memcpy(image.data.data(), samples.data(), image.data.size());
    return image;
}

using Rgb = std::array<int, 3>;

// Needs at least three bytes in the image, so the caller asserts the size first. The values become
// int so that a failure prints numbers and not characters.
Rgb first_pixel(const Rgb8Image& image) { return {image.pixels[0], image.pixels[1], image.pixels[2]}; }

struct PixelCase {
    const char* name;
    DecodedImage image;
    Rgb expected;
};

TEST(ToRgb8, ConvertsOnePixelOfEveryLayout) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    using S = SampleType;
    std::vector<PixelCase> cases;
    cases.push_back({"grey8", make_image<std::uint8_t>(1, 1, 1, S::U8, {77}), {77, 77, 77}});
    // Over white the result is c * a / 255 + 255 - a. Black at alpha 128 gives 0 + 127 = 127, and
    // in the coloured case below red gives 128 + 127 = 255.
    cases.push_back({"grey8 half alpha", make_image<std::uint8_t>(1, 1, 2, S::U8, {0, 128}), {127, 127, 127}});
    cases.push_back({"grey8 opaque", make_image<std::uint8_t>(1, 1, 2, S::U8, {200, 255}), {200, 200, 200}});
    cases.push_back({"grey8 clear", make_image<std::uint8_t>(1, 1, 2, S::U8, {200, 0}), {255, 255, 255}});
    cases.push_back({"rgba8 half red", make_image<std::uint8_t>(1, 1, 4, S::U8, {255, 0, 0, 128}), {255, 127, 127}});
    cases.push_back({"rgba8 a=127 red", make_image<std::uint8_t>(1, 1, 4, S::U8, {255, 0, 0, 127}), {255, 128, 128}});
    cases.push_back({"rgba8 opaque", make_image<std::uint8_t>(1, 1, 4, S::U8, {10, 20, 30, 255}), {10, 20, 30}});
    cases.push_back({"rgba8 clear", make_image<std::uint8_t>(1, 1, 4, S::U8, {10, 20, 30, 0}), {255, 255, 255}});
    // 16-bit values are divided by 257 and rounded: 0x8000 is 32768 / 257 = 127.502, so 128.
    // Cutting off the low byte would give 128 too, but rounding is what the exhaustive test
    // further down demands.
    cases.push_back({"grey16", make_image<std::uint16_t>(1, 1, 1, S::U16, {0x8000}), {128, 128, 128}});
    cases.push_back({"rgb16", make_image<std::uint16_t>(1, 1, 3, S::U16, {0x1234, 0, 0xFFFF}), {18, 0, 255}});
    cases.push_back({"rgb16 multiples of 257",
                     make_image<std::uint16_t>(1, 1, 3, S::U16, {257, 257 * 100, 257 * 254}),
                     {1, 100, 254}});
    cases.push_back({"grey16 clear", make_image<std::uint16_t>(1, 1, 2, S::U16, {0, 0}), {255, 255, 255}});
    // Green is 255 * (1 - 32768 / 65535) = 127.498, so 127. The float case with alpha 0.5 lands on
    // 127.5 and goes up to 128.
    cases.push_back(
        {"rgba16 half red", make_image<std::uint16_t>(1, 1, 4, S::U16, {0xFFFF, 0, 0, 0x8000}), {255, 127, 127}});
    cases.push_back({"greyf", make_image<float>(1, 1, 1, S::F32, {0.25f}), {64, 64, 64}});
    // Values outside 0 to 1 are clamped, and a NaN must come out as 0. Converting a NaN straight
    // to an integer is undefined in C++.
    cases.push_back({"rgbf clamped", make_image<float>(1, 1, 3, S::F32, {-1.0f, 2.0f, nan}), {0, 255, 0}});
    cases.push_back({"rgbf", make_image<float>(1, 1, 3, S::F32, {1.0f, 0.5f, 0.0f}), {255, 128, 0}});
    cases.push_back({"rgbaf half red", make_image<float>(1, 1, 4, S::F32, {1.0f, 0.0f, 0.0f, 0.5f}), {255, 128, 128}});
    cases.push_back({"greyf alpha clamped", make_image<float>(1, 1, 2, S::F32, {0.0f, 2.0f}), {0, 0, 0}});
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The conversion takes the image over, which is why the table is not const and each image
        // is used once.
        auto rgb = to_rgb8(std::move(c.image));
        ASSERT_TRUE(rgb.ok()) << rgb.error();
        EXPECT_EQ(rgb->width, 1u);
        EXPECT_EQ(rgb->height, 1u);
        ASSERT_EQ(rgb->pixels.size(), 3u);
        EXPECT_EQ(first_pixel(*rgb), c.expected);
    }
}

// Every 8-bit colour at every alpha, laid out as a 256x256 RGBA image, against the formula
// computed in floating point.
TEST(ToRgb8, EightBitAlphaOverWhiteIsExactEverywhere) {
    std::vector<std::uint8_t> samples;
    for (int alpha = 0; alpha < 256; ++alpha) {
        for (int colour = 0; colour < 256; ++colour) {
            // Alpha is the row and colour the column. Green runs opposite to red and blue stays 0,
            // so a mix-up of channels would show.
            samples.insert(samples.end(), {std::uint8_t(colour), std::uint8_t(255 - colour), 0, std::uint8_t(alpha)});
        }
    }
    auto rgb = to_rgb8(make_image(256, 256, 4, SampleType::U8, samples));
    ASSERT_TRUE(rgb.ok()) << rgb.error();
    ASSERT_EQ(rgb->pixels.size(), 256u * 256u * 3u);
    // For colour 100 at alpha 128 this is 50.196 + 127 = 177.196, so 177. The divisor 255 is odd,
    // so no value falls exactly on a half and the direction of rounding halves cannot matter.
    auto expected = [](int c, int a) { return int(std::lround(c * a / 255.0 + 255.0 - a)); };
    // Mismatches are counted and checked once at the end, so that one fault does not print
    // thousands of failures.
    int wrong = 0;
    for (int alpha = 0; alpha < 256; ++alpha) {
        for (int colour = 0; colour < 256; ++colour) {
            const std::uint8_t* p = rgb->pixels.data() + (alpha * 256 + colour) * 3;
            wrong +=
                p[0] != expected(colour, alpha) || p[1] != expected(255 - colour, alpha) || p[2] != expected(0, alpha);
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(ToRgb8, SixteenBitScalingRoundsEveryValue) {
    // Holds each 16-bit value once, which fills a 256 x 256 image exactly.
    std::vector<std::uint16_t> grey(65536);
    for (std::size_t v = 0; v < grey.size(); ++v) grey[v] = std::uint16_t(v);
    auto rgb = to_rgb8(make_image(256, 256, 1, SampleType::U16, grey));
    ASSERT_TRUE(rgb.ok()) << rgb.error();
    int wrong = 0;
    for (std::size_t v = 0; v < grey.size(); ++v) {
        // This equals v / 257: 128 gives 0.498 and rounds to 0, while 129 gives 0.502 and rounds
        // to 1.
        const long expected = std::lround(double(v) * 255.0 / 65535.0);
        const std::uint8_t* p = rgb->pixels.data() + v * 3;
        wrong += p[0] != expected || p[1] != expected || p[2] != expected;
    }
    EXPECT_EQ(wrong, 0);
}

TEST(ToRgb8, SixteenBitAlphaOverWhiteMatchesTheFormula) {
    std::vector<std::uint16_t> samples;
    std::vector<long> expected;
    // Steps of 772 and 1021 are not multiples of 257, so most samples have no exact 8-bit equal.
    // They give 85 alphas by 65 colours, 5525 pixels. The counters are 32 bits wide because a
    // 16-bit one would wrap before passing 65535 and the loop would not end.
    for (std::uint32_t alpha = 0; alpha <= 65535; alpha += 257 * 3 + 1) {
        for (std::uint32_t colour = 0; colour <= 65535; colour += 1021) {
            samples.insert(samples.end(), {std::uint16_t(colour), 0, 0xFFFF, std::uint16_t(alpha)});
            const double a = alpha / 65535.0;
            expected.push_back(std::lround(255.0 * (colour / 65535.0 * a + 1.0 - a)));
        }
    }
    const auto pixels = std::uint32_t(expected.size());
    auto rgb = to_rgb8(make_image(pixels, 1, 4, SampleType::U16, samples));
    ASSERT_TRUE(rgb.ok()) << rgb.error();
    int wrong = 0;
    // Red carries the varying colour, so it is the channel compared.
    for (std::uint32_t i = 0; i < pixels; ++i) wrong += rgb->pixels[i * 3] != expected[i];
    EXPECT_EQ(wrong, 0);
}

TEST(ToRgb8, Rgb8IsMovedWithoutCopying) {
    DecodedImage image = make_image<std::uint8_t>(2, 1, 3, SampleType::U8, {1, 2, 3, 4, 5, 6});
    // Taken before the move, since the image gives up its buffer there. The same address
    // afterwards shows that no new buffer was filled.
    const std::uint8_t* storage = image.data.data();
    auto rgb = to_rgb8(std::move(image));
    ASSERT_TRUE(rgb.ok()) << rgb.error();
    EXPECT_EQ(rgb->pixels.data(), storage);
    EXPECT_EQ(rgb->pixels, (PixelBuffer{1, 2, 3, 4, 5, 6}));
}

TEST(ToRgb8, RefusesBuffersThatDoNotHoldTheImage) {
    using S = SampleType;
    struct BadCase {
        const char* name;
        DecodedImage image;
        std::string expected;
    };
    std::vector<BadCase> cases;
    const std::string too_small = "Image conversion: source buffer too small";
    // A 2 x 2 RGB image needs 12 bytes and gets 11. The next three cases also fall just short, by
    // one byte or one float, so an error of one in the size check would show.
    cases.push_back({"rgb8 short", make_image<std::uint8_t>(2, 2, 3, S::U8, std::vector<std::uint8_t>(11)), too_small});
    cases.push_back(
        {"rgba8 short", make_image<std::uint8_t>(2, 2, 4, S::U8, std::vector<std::uint8_t>(15)), too_small});
    // The samples are bytes although the type says U16, which allows an odd length: 7 bytes where
    // 8 are needed.
    cases.push_back(
        {"grey16 short", make_image<std::uint8_t>(2, 2, 1, S::U16, std::vector<std::uint8_t>(7)), too_small});
    cases.push_back({"rgbf short", make_image<float>(2, 2, 3, S::F32, std::vector<float>(11)), too_small});
    // The claimed size is close to 2^68 bytes, more than a 64-bit count can hold, and must still
    // end in the ordinary refusal.
    cases.push_back({"huge claim", make_image<std::uint8_t>(0xFFFFFFFF, 0xFFFFFFFF, 4, S::F32, {1}), too_small});
    cases.push_back({"no channels", make_image<std::uint8_t>(1, 1, 0, S::U8, {1}),
                     "Image conversion: unsupported channel count 0"});
    // The buffer has the right length for five channels, so only the channel count can be the
    // reason for refusal.
    cases.push_back({"five channels", make_image<std::uint8_t>(1, 1, 5, S::U8, {1, 2, 3, 4, 5}),
                     "Image conversion: unsupported channel count 5"});
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto rgb = to_rgb8(std::move(c.image));
        ASSERT_FALSE(rgb.ok());
        EXPECT_EQ(rgb.error(), c.expected);
    }
}

}  // namespace
}  // namespace pixmoor
