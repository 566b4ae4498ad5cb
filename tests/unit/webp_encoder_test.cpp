/*
 * Checks encode_webp by encoding small generated images and reading the result back with libwebp's
 * own decoder, so the encoder is not judged by its own word. The chunk code shows which mode was
 * really used, and the decoded pixels show that the size, or in lossless mode every byte,
 * survived. The later tests pin the exact error texts, so a change to that wording must be made
 * here too.
 */
#include "processing/encoder/webp_encoder.hpp"

#include <gtest/gtest.h>
#include <webp/decode.h>

#include <map>
#include <string>

#include "support/photo_like_image.hpp"

namespace pixmoor {
namespace {

constexpr WebpOptions kLossy{false};
constexpr WebpOptions kLossless{true};

// The image chunk's four-character code: "VP8 " for lossy, "VP8L" for lossless, "VP8X" when
// the file carries extras such as EXIF or a colour profile.
std::string first_chunk(const Bytes& webp) {
    // The 12-byte RIFF header plus the four-character code need 16 bytes; anything shorter gives
    // an empty string, which matches no expected code.
    if (webp.size() < 16) return {};
    // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and
    // cannot be used in a function that returns a string.
    EXPECT_EQ(std::string(webp.begin(), webp.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(webp.begin() + 8, webp.begin() + 12), "WEBP");
    return std::string(webp.begin() + 12, webp.begin() + 16);
}

// Decoded RGB pixels, empty when the file does not decode to the expected size.
Bytes decode_rgb(const Bytes& webp, std::uint32_t width, std::uint32_t height) {
    int w = 0, h = 0;
    std::uint8_t* rgb = WebPDecodeRGB(webp.data(), webp.size(), &w, &h);
    Bytes pixels;
    if (rgb != nullptr && std::uint32_t(w) == width && std::uint32_t(h) == height) {
        // The decoder owns its buffer, so the pixels are copied out before WebPFree, which runs on
        // a size mismatch as well.
        pixels.assign(rgb, rgb + std::size_t{width} * height * 3);
    }
    WebPFree(rgb);
    return pixels;
}

TEST(WebpEncoder, LosslessDecodesToExactlyTheInput) {
    for (auto [width, height] : {std::pair{1u, 1u}, {7u, 3u}, {97u, 61u}}) {
        const Rgb8Image image = photo_like_image(width, height);
        auto webp = encode_webp(image, 85, kLossless);
        ASSERT_TRUE(webp.ok()) << webp.error();
        EXPECT_EQ(first_chunk(*webp), "VP8L");
        EXPECT_EQ(decode_rgb(*webp, width, height), Bytes(image.pixels.begin(), image.pixels.end()));
    }
}

TEST(WebpEncoder, LosslessIgnoresQuality) {
    const Rgb8Image image = photo_like_image(64, 48);
    const auto reference = encode_webp(image, 75, kLossless);
    // 200 is above the range lossy mode accepts, yet must give the same bytes as quality 75 here.
    for (std::uint8_t quality : {0, 1, 100, 200}) {
        auto webp = encode_webp(image, quality, kLossless);
        ASSERT_TRUE(webp.ok()) << int(quality) << ": " << webp.error();
        EXPECT_EQ(webp.value(), reference.value()) << int(quality);
    }
}

TEST(WebpEncoder, LossyAcrossQualitiesAndSizes) {
    const Rgb8Image image = photo_like_image(96, 64);
    std::map<int, std::size_t> sizes;
    for (std::uint8_t quality : {0, 1, 50, 100}) {
        auto webp = encode_webp(image, quality, kLossy);
        ASSERT_TRUE(webp.ok()) << int(quality) << ": " << webp.error();
        EXPECT_EQ(first_chunk(*webp), "VP8 ");
        EXPECT_EQ(decode_rgb(*webp, 96, 64).size(), 96u * 64 * 3) << int(quality);
        sizes[quality] = webp->size();
    }
    // Quality 0 only has to encode and decode; its size is not compared.
    EXPECT_LT(sizes[1], sizes[50]);
    EXPECT_LT(sizes[50], sizes[100]);
    auto tiny = encode_webp(photo_like_image(1, 1), 85, kLossy);
    ASSERT_TRUE(tiny.ok()) << tiny.error();
    EXPECT_EQ(decode_rgb(*tiny, 1, 1).size(), 3u);
}

TEST(WebpEncoder, LibraryRefusalsCarryTheirCode) {
    // Width 16383 passes and 16384 is refused with code 5 in both modes, while a lossy quality
    // above 100 gives code 4.
    const struct {
        std::uint32_t width;
        std::uint8_t quality;
        WebpOptions options;
        const char* error;  // nullptr: encodes
    } cases[] = {
        {16383, 85, kLossy, nullptr},
        {16383, 85, kLossless, nullptr},
        {16384, 85, kLossy, "WebPEncode failed: error_code=5"},
        {16384, 85, kLossless, "WebPEncode failed: error_code=5"},
        {8, 101, kLossy, "WebPEncode failed: error_code=4"},
        {8, 255, kLossy, "WebPEncode failed: error_code=4"},
    };
    for (const auto& c : cases) {
        auto webp = encode_webp(photo_like_image(c.width, 1), c.quality, c.options);
        const std::string what = std::to_string(c.width) + " wide, quality " + std::to_string(c.quality) +
                                 (c.options.lossless ? ", lossless" : ", lossy");
        if (c.error == nullptr) {
            ASSERT_TRUE(webp.ok()) << what << ": " << webp.error();
            EXPECT_EQ(decode_rgb(*webp, c.width, 1).size(), c.width * 3u) << what;
        } else {
            ASSERT_FALSE(webp.ok()) << what;
            EXPECT_EQ(webp.error(), c.error) << what;
        }
    }
    // The buffer holds the full 16384 * 3 = 49152 bytes, so only the height can cause the refusal.
    const Rgb8Image tall{1, 16384, PixelBuffer(16384 * 3, 90)};
    EXPECT_EQ(encode_webp(tall, 85, kLossy).error(), "WebPEncode failed: error_code=5");
}

TEST(WebpEncoder, ShortBufferIsRefusedBeforeTheLibrarySeesIt) {
    Rgb8Image short_buffer = photo_like_image(4, 4);
    // 4 × 4 pixels need 48 bytes and 47 remain, so both modes must report the buffer error instead
    // of a WebPEncode code.
    short_buffer.pixels.pop_back();
    EXPECT_EQ(encode_webp(short_buffer, 85, kLossy).error(), "WebP: RgbImage 生成失敗");
    EXPECT_EQ(encode_webp(short_buffer, 85, kLossless).error(), "WebP: RgbImage 生成失敗");
}

}  // namespace
}  // namespace pixmoor
