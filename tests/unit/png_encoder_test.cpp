/*
 * Checks encode_png by its raw bytes and by a round trip through decode_image: chunk layout,
 * compression levels, error texts and use from several threads. The helper encode reports a
 * failure and then hands back empty Bytes, so a test that indexes the result has to check its size
 * first. be32 and chunk_types read the PNG structure directly, so the layout checks do not lean on
 * the decoder.
 */
#include "processing/encoder/png_encoder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "processing/decode/decode.hpp"
#include "support/photo_like_image.hpp"

namespace pixmoor {
namespace {

Bytes ok_bytes(Result<Bytes> encoded) {
    EXPECT_TRUE(encoded.ok()) << encoded.error();
    return encoded.ok() ? std::move(encoded).value() : Bytes();
}

std::uint32_t be32(const Bytes& bytes, std::size_t at) {
    // The first byte is widened before its shift because as a promoted int a value of 0x80 or
    // more, moved up by 24, would reach the sign bit. Bytes 00 00 01 2C give 256 + 44 = 300.
    return std::uint32_t{bytes[at]} << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3];
}

// The chunk types of a PNG in file order.
std::vector<std::string> chunk_types(const Bytes& png) {
    std::vector<std::string> types;
    // Starts behind the 8-byte signature. A chunk is a 4-byte length, a 4-byte type, the data and
    // a 4-byte CRC, so the next one is 12 plus the length away: IHDR with 13 bytes of data leads
    // from 8 to 33.
    for (std::size_t at = 8; at + 8 <= png.size(); at += 12 + be32(png, at)) {
        types.emplace_back(png.begin() + at + 4, png.begin() + at + 8);
    }
    return types;
}

Bytes encode(const Rgb8Image& image, std::uint8_t compression) {
    auto png = encode_png(image, PngOptions{compression});
    EXPECT_TRUE(png.ok()) << png.error();
    return png.ok() ? *png : Bytes();
}

TEST(PngEncoder, HeaderIsTruecolourEightBitNotInterlacedWithoutMetadata) {
    for (auto [width, height] : {std::pair{1u, 1u}, {3u, 5u}, {64u, 48u}, {300u, 2u}}) {
        for (std::uint8_t compression : {0, 6, 9}) {
            const Bytes png = encode(photo_like_image(width, height), compression);
            // The signature and the whole IHDR chunk take 8 + 12 + 13 = 33 bytes, which covers the
            // fixed offsets read below.
            ASSERT_GE(png.size(), 33u);
            EXPECT_EQ(Bytes(png.begin(), png.begin() + 8), (Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
            EXPECT_EQ(be32(png, 16), width);
            EXPECT_EQ(be32(png, 20), height);
            EXPECT_EQ(png[24], 8) << "bit depth";
            EXPECT_EQ(png[25], 2) << "colour type";
            EXPECT_EQ(png[28], 0) << "interlace method";
            const auto types = chunk_types(png);
            EXPECT_EQ(types.front(), "IHDR");
            EXPECT_EQ(types.back(), "IEND");
            for (std::size_t i = 1; i + 1 < types.size(); ++i) EXPECT_EQ(types[i], "IDAT");
        }
    }
}

TEST(PngEncoder, OnlyZeroAndNineDifferFromTheDefaultLevel) {
    const Rgb8Image image = photo_like_image(200, 150);
    const Bytes level6 = encode(image, 6);
    for (std::uint8_t compression : {1, 5, 8, 10, 255}) {
        EXPECT_EQ(encode(image, compression), level6) << int(compression);
    }
    const Bytes fastest = encode(image, 0);
    const Bytes smallest = encode(image, 9);
    EXPECT_GT(fastest.size(), level6.size());
    // Level 9 may tie with level 6 in size; the differing bytes checked next show that it is a
    // level of its own.
    EXPECT_LE(smallest.size(), level6.size());
    EXPECT_NE(smallest, level6);
}

TEST(PngEncoder, DecodesToTheSamePixels) {
    for (std::uint8_t compression : {0, 6, 9}) {
        const Rgb8Image image = photo_like_image(97, 31);
        const Bytes png = encode(image, compression);
        auto decoded = decode_image(png);
        ASSERT_TRUE(decoded.ok()) << decoded.error();
        EXPECT_EQ(decoded->width, image.width);
        EXPECT_EQ(decoded->height, image.height);
        ASSERT_TRUE(decoded->is_rgb8());
        EXPECT_TRUE(std::equal(image.pixels.begin(), image.pixels.end(), decoded->data.begin(), decoded->data.end()));
    }
}

// An image too large to deflate whole is written row by row: the same pixels either way.
TEST(PngEncoder, ALargeImageIsWrittenRowByRowToTheSamePixels) {
    Rgb8Image image{4800, 4700, PixelBuffer(std::size_t{4800} * 4700 * 3)};
    // A row is 4800 * 3 = 14400 bytes, so i / 14400 is the row number. Row 1 starts with 14400 * 7
    // / 5 = 20160, XOR 1 = 20161, stored as its low byte 193.
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = static_cast<std::uint8_t>(i * 7 / 5 ^ i / 14400);
    const Bytes png = encode(image, 0);
    auto decoded = decode_image(png);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    ASSERT_EQ(decoded->width, image.width);
    ASSERT_TRUE(decoded->is_rgb8());
    EXPECT_TRUE(decoded->data == image.pixels);
}

TEST(PngEncoder, Failures) {
    Rgb8Image short_buffer = photo_like_image(4, 4);
    short_buffer.pixels.pop_back();
    EXPECT_EQ(encode_png(short_buffer, {}).error(), "PNG: RgbImage 生成失敗");

    // In 32-bit arithmetic width * height * 3 wraps to exactly 3, the length of this buffer, and
    // the true product does not fit 64 bits either. A length check that lets the product wrap to
    // 32 bits would accept the image.
    const Rgb8Image overflowing{0xFFFFFFFFu, 0xFFFFFFFFu, PixelBuffer(3)};
    EXPECT_EQ(encode_png(overflowing, {}).error(), "PNG: RgbImage 生成失敗");

    // libpng refuses an empty image; its own text comes through unchanged.
    const Rgb8Image empty{0, 5, PixelBuffer()};
    EXPECT_EQ(encode_png(empty, {}).error(), "Invalid IHDR data");
}

TEST(PngEncoder, ConcurrentEncodesKeepTheirOwnState) {
    const Rgb8Image image = photo_like_image(120, 80);
    const Bytes expected = encode(image, 6);
    const Rgb8Image empty{0, 5, PixelBuffer()};
    std::vector<Bytes> outputs(4);
    std::vector<std::string> errors(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is copied because the loop goes on changing it. Each thread writes only its own
        // elements of the two presized vectors, so no lock is needed.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 10; ++round) {
                outputs[t] = ok_bytes(encode_png(image, PngOptions{6}));
                errors[t] = encode_png(empty, {}).error();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(outputs[t], expected);
        EXPECT_EQ(errors[t], "Invalid IHDR data");
    }
}

}  // namespace
}  // namespace pixmoor
