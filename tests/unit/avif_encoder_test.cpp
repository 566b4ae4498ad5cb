/*
 * Encodes generated images with encode_avif, decodes the bytes again with libavif, and checks the
 * properties, size and fidelity of the result. The first two tests pin the two steps from a
 * quality to a libavif quantizer without encoding. The others go through encode(), which records a
 * failure and hands back empty bytes, and those that look inside the file pass the bytes to
 * decode() with the source image for the PSNR. The last test calls encode_avif directly because it
 * needs the error text.
 */
#include "processing/encoder/avif_encoder.hpp"

#include <avif/avif.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "support/photo_like_image.hpp"

namespace pixmoor {
namespace {

TEST(AvifEncoder, QuantizerFromQuality) {
    // Higher quality means a lower quantizer, on a scale where quality 100 is 0 and quality 1 is
    // 252.
    const std::pair<int, int> rows[] = {
        {100, 0},  {90, 66},  {85, 99},  {82, 119}, {81, 120}, {80, 121},
        {75, 128}, {50, 159}, {26, 190}, {25, 191}, {1, 252},
    };
    for (auto [quality, quantizer] : rows) {
        EXPECT_EQ(avif_quantizer_for_quality(static_cast<std::uint8_t>(quality)), quantizer) << quality;
    }
    // Checks the whole range for a quality step that would raise the quantizer. Equal neighbours
    // are accepted.
    for (int quality = 2; quality <= 100; ++quality) {
        EXPECT_LE(avif_quantizer_for_quality(quality), avif_quantizer_for_quality(quality - 1)) << quality;
    }
}

TEST(AvifEncoder, QuantizerIndexToLibavifStep) {
    // Pairs on both sides of a rounding point: 2 goes down to step 0 and 3 up to step 1, 252 stays
    // at 62 and 253 reaches 63. Chained with the table above, quality 90 gives index 66 and so
    // step 16.
    const std::pair<int, int> rows[] = {
        {0, 0},    {2, 0},    {3, 1},    {4, 1},    {66, 16},  {99, 25},  {100, 25},
        {121, 30}, {128, 32}, {244, 61}, {249, 62}, {252, 62}, {253, 63}, {255, 63},
    };
    for (auto [index, step] : rows) EXPECT_EQ(libavif_quantizer_step(index), step) << index;
}

// The defaults for depth, format, range and the colour codes differ from what the tests expect, so
// a failed decode cannot pass as a good one.
struct DecodedAvif {
    std::uint32_t width = 0, height = 0, depth = 0;
    avifPixelFormat format = AVIF_PIXEL_FORMAT_NONE;
    avifRange range = AVIF_RANGE_LIMITED;
    int primaries = 0, transfer = 0, matrix = 0;
    bool has_alpha = false;
    double psnr = 0;  // against the source, on 8-bit RGB
};

DecodedAvif decode(const Bytes& avif, const Rgb8Image& source) {
    DecodedAvif out;
    std::unique_ptr<avifDecoder, decltype(&avifDecoderDestroy)> decoder(avifDecoderCreate(), avifDecoderDestroy);
    std::unique_ptr<avifImage, decltype(&avifImageDestroy)> image(avifImageCreateEmpty(), avifImageDestroy);
    const avifResult read = avifDecoderReadMemory(decoder.get(), image.get(), avif.data(), avif.size());
    EXPECT_EQ(read, AVIF_RESULT_OK) << avifResultToString(read);
    if (read != AVIF_RESULT_OK) return out;
    // Filled by position, so the order must follow the fields of DecodedAvif. psnr is left out and
    // stays 0 until it is computed below.
    out = {image->width,
           image->height,
           image->depth,
           image->yuvFormat,
           image->yuvRange,
           image->colorPrimaries,
           image->transferCharacteristics,
           image->matrixCoefficients,
           image->alphaPlane != nullptr};

    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image.get());
    // The defaults follow the decoded image, which is 10-bit, and include alpha. Three 8-bit
    // channels are asked for so that the bytes line up with Rgb8Image.
    rgb.format = AVIF_RGB_FORMAT_RGB;
    rgb.depth = 8;
    avifRGBImageAllocatePixels(&rgb);
    EXPECT_EQ(avifImageYUVToRGB(image.get(), &rgb), AVIF_RESULT_OK);
    // With other dimensions the loop would read past the source pixels. psnr then stays 0, which
    // fails the 40 dB check.
    if (out.width == source.width && out.height == source.height) {
        double squared = 0;
        for (std::uint32_t y = 0; y < rgb.height; ++y) {
            for (std::uint32_t x = 0; x < rgb.width * 3; ++x) {
                // Decoded rows are stepped by rowBytes, source rows by width * 3, since the source
                // has no row padding.
                const double d = double(rgb.pixels[y * rgb.rowBytes + x]) - source.pixels[y * source.width * 3 + x];
                squared += d * d;
            }
        }
        const double mse = squared / (double(source.width) * source.height * 3);
        out.psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
    }
    // The pixel buffer belongs to no smart pointer, unlike the decoder and the image, so it is
    // freed by hand.
    avifRGBImageFreePixels(&rgb);
    return out;
}

Bytes encode(const Rgb8Image& image, std::uint8_t quality, std::uint8_t speed = 10) {
    auto avif = encode_avif(image, quality, AvifOptions{speed});
    EXPECT_TRUE(avif.ok()) << avif.error();
    return avif.ok() ? *avif : Bytes();
}

TEST(AvifEncoder, TenBitFullRangeBt601AtTheImageSize) {
    // Odd sizes make the halved 4:2:0 chroma planes round up: 3x5 needs 2x3 chroma samples. The
    // decoded size must still be the odd one.
    for (auto [width, height] : {std::pair{1u, 1u}, {3u, 5u}, {65u, 33u}}) {
        const Rgb8Image image = photo_like_image(width, height);
        const DecodedAvif decoded = decode(encode(image, 85), image);
        EXPECT_EQ(decoded.width, width);
        EXPECT_EQ(decoded.height, height);
        EXPECT_EQ(decoded.depth, 10u);
        EXPECT_EQ(decoded.format, AVIF_PIXEL_FORMAT_YUV420);
        EXPECT_EQ(decoded.range, AVIF_RANGE_FULL);
        // CICP codes: 1 is BT.709 primaries, 13 the sRGB transfer and 6 the BT.601 matrix.
        EXPECT_EQ(decoded.primaries, 1);
        EXPECT_EQ(decoded.transfer, 13);
        EXPECT_EQ(decoded.matrix, 6);
        EXPECT_FALSE(decoded.has_alpha);
    }
}

// The quantizer must reach the encoder on its own scale: a mapping that saturated would make
// every quality below the top few come out alike.
TEST(AvifEncoder, QualityControlsSizeAndFidelity) {
    const Rgb8Image image = photo_like_image(128, 96, 6);
    const Bytes best = encode(image, 100), high = encode(image, 85), middle = encode(image, 50), low = encode(image, 1);
    EXPECT_GT(best.size(), high.size());
    EXPECT_GT(high.size(), middle.size());
    EXPECT_GT(middle.size(), low.size());
    const double best_psnr = decode(best, image).psnr, high_psnr = decode(high, image).psnr;
    const double low_psnr = decode(low, image).psnr;
    // 40 dB is a mean squared error of about 6.5 per sample; the 3 dB below is about a factor of
    // two in that error.
    EXPECT_GT(best_psnr, 40);
    EXPECT_GT(high_psnr, low_psnr + 3);
}

TEST(AvifEncoder, OutOfRangeQualityAndSpeedAreClamped) {
    const Rgb8Image image = photo_like_image(48, 32);
    EXPECT_EQ(encode(image, 0), encode(image, 1));
    EXPECT_EQ(encode(image, 101), encode(image, 100));
    EXPECT_EQ(encode(image, 255), encode(image, 100));
    EXPECT_EQ(encode(image, 85, 0), encode(image, 85, 1));
    EXPECT_EQ(encode(image, 85, 11), encode(image, 85, 10));
    EXPECT_EQ(encode(image, 85, 255), encode(image, 85, 10));
    // Without this check, an encoder that ignored the speed would pass the three comparisons
    // above.
    EXPECT_NE(encode(image, 85, 1), encode(image, 85, 10)) << "the speed reaches the encoder";
}

TEST(AvifEncoder, Failures) {
    // 4x4 RGB needs 48 bytes; one is removed to leave 47.
    Rgb8Image short_buffer = photo_like_image(4, 4);
    short_buffer.pixels.pop_back();
    EXPECT_EQ(encode_avif(short_buffer, 85, {}).error(), "AVIF: RgbImage 生成失敗");

    // Zero width needs zero bytes, so the empty buffer has the matching length and the refusal
    // comes from the libavif stage. Just the prefix of its message is pinned.
    const Rgb8Image empty{0, 4, PixelBuffer()};
    auto refused = encode_avif(empty, 85, {});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().rfind("libavif encode: ", 0), 0u) << refused.error();
}

}  // namespace
}  // namespace pixmoor
