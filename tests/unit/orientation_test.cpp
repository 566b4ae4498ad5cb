#include "processing/exif/orientation.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/output_pixels.hpp"

namespace pixmoor {
namespace {

// A 3 x 2 image whose pixels are the letters A..F (each sample of a pixel the same letter),
// so every placement can be written down as rows of letters.
Rgb8Image letters(std::string_view rows_text, std::uint32_t width) {
    Rgb8Image image;
    image.width = width;
    image.height = static_cast<std::uint32_t>(rows_text.size() / width);
    for (char c : rows_text) image.pixels.insert(image.pixels.end(), 3, static_cast<std::uint8_t>(c));
    return image;
}

std::string rows_of(const Rgb8Image& image) {
    std::string out;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        if (y) out += '/';
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const std::size_t at = (std::size_t(y) * image.width + x) * 3;
            EXPECT_TRUE(image.pixels[at] == image.pixels[at + 1] && image.pixels[at] == image.pixels[at + 2]);
            out += static_cast<char>(image.pixels[at]);
        }
    }
    return out;
}

// Stored ABC/DEF; each row is what a viewer that honours the tag shows.
struct OrientationCase {
    Orientation orientation;
    const char* upright;
};
constexpr OrientationCase kCases[] = {
    {Orientation::AsStored, "ABC/DEF"},    {Orientation::MirrorHorizontal, "CBA/FED"},
    {Orientation::Rotate180, "FED/CBA"},   {Orientation::MirrorVertical, "DEF/ABC"},
    {Orientation::Transpose, "AD/BE/CF"},  {Orientation::RotateClockwise, "DA/EB/FC"},
    {Orientation::Transverse, "FC/EB/DA"}, {Orientation::RotateCounterClockwise, "CF/BE/AD"},
};

TEST(TurnUpright, PlacesEveryPixelForAllEightOrientations) {
    for (const auto& c : kCases) {
        const Rgb8Image upright = turn_upright(letters("ABCDEF", 3), c.orientation);
        EXPECT_EQ(rows_of(upright), c.upright) << "orientation " << int(c.orientation);
        EXPECT_EQ(upright.pixels.size(), 18u);
    }
}

TEST(TurnUpright, LargerThanOneTileTurnsBackExactly) {
    // 130 x 70 spans several tiles with partial ones at the edges; each turn undone by its
    // inverse must give back every pixel.
    Rgb8Image stored{130, 70, {}};
    for (std::uint32_t y = 0; y < stored.height; ++y) {
        for (std::uint32_t x = 0; x < stored.width; ++x) {
            stored.pixels.insert(stored.pixels.end(), {std::uint8_t(x), std::uint8_t(y), std::uint8_t(x * 7 + y * 13)});
        }
    }
    using O = Orientation;
    const std::pair<O, O> inverses[] = {
        {O::MirrorHorizontal, O::MirrorHorizontal},      {O::Rotate180, O::Rotate180},
        {O::MirrorVertical, O::MirrorVertical},          {O::Transpose, O::Transpose},
        {O::RotateClockwise, O::RotateCounterClockwise}, {O::Transverse, O::Transverse}};
    for (const auto& [turn, back] : inverses) {
        Rgb8Image turned = turn_upright(Rgb8Image(stored), turn);
        EXPECT_NE(turned.pixels, stored.pixels) << int(turn);
        const Rgb8Image restored = turn_upright(std::move(turned), back);
        EXPECT_EQ(restored.width, stored.width);
        EXPECT_EQ(restored.pixels, stored.pixels) << int(turn);
    }
    const Rgb8Image clockwise = turn_upright(Rgb8Image(stored), O::RotateClockwise);
    // The stored bottom-left pixel (0, 69) becomes the top-left one.
    EXPECT_EQ(clockwise.pixels[0], 0);
    EXPECT_EQ(clockwise.pixels[1], 69);
}

TEST(TurnUpright, SingleRowsColumnsAndEmptyImages) {
    EXPECT_EQ(rows_of(turn_upright(letters("ABCD", 4), Orientation::RotateClockwise)), "A/B/C/D");
    EXPECT_EQ(rows_of(turn_upright(letters("ABCD", 1), Orientation::RotateClockwise)), "DCBA");
    EXPECT_EQ(rows_of(turn_upright(letters("ABCD", 1), Orientation::Transverse)), "DCBA");
    const Rgb8Image empty = turn_upright(Rgb8Image{0, 5, {}}, Orientation::RotateClockwise);
    EXPECT_TRUE(empty.pixels.empty());
}

TEST(OutputPixels, TurnsBeforeMeasuringAndShrinking) {
    // 40 x 20 stored, left half black and right half white; turned clockwise it stands 20 x 40
    // with black on top, and shrinking to a long edge of 10 keeps that shape.
    DecodedImage stored;
    stored.width = 40;
    stored.height = 20;
    for (std::uint32_t y = 0; y < 20; ++y) {
        for (std::uint32_t x = 0; x < 40; ++x) stored.data.insert(stored.data.end(), 3, x < 20 ? 0 : 255);
    }
    auto image =
        output_pixels({std::move(stored), {40, 20}}, Orientation::RotateClockwise, 10, ResampleFilter::Lanczos3);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 5u);
    EXPECT_EQ(image->height, 10u);
    EXPECT_EQ(image->pixels.front(), 0);
    EXPECT_EQ(image->pixels.back(), 255);
}

}  // namespace
}  // namespace pixmoor
