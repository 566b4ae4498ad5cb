#include "processing/encoder/quality_search.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "photo_like_image.hpp"
#include "processing/encoder/avif_encoder.hpp"
#include "processing/encoder/encode_output.hpp"
#include "processing/encoder/jpeg_encoder.hpp"
#include "processing/encoder/png_encoder.hpp"
#include "processing/encoder/webp_encoder.hpp"

namespace pixmoor {
namespace {

Bytes ok_bytes(Result<Bytes> encoded) {
    EXPECT_TRUE(encoded.ok()) << encoded.error();
    return encoded.ok() ? std::move(encoded).value() : Bytes();
}

// A stand-in encoder whose file for quality q is 1000 + 10 q bytes, each byte holding q, and
// which records the qualities it was asked for.
struct CountingEncoder {
    std::multiset<int> asked;
    EncodeAtQuality function() {
        return [this](std::uint8_t quality) -> Result<Bytes> {
            asked.insert(quality);
            return Bytes(1000 + 10 * std::size_t{quality}, quality);
        };
    }
};

TEST(QualitySearch, FindsTheHighestFittingQualityInSevenEncodes) {
    const struct {
        std::uint64_t limit;
        int quality;
    } cases[] = {
        {2000, 100}, {5000, 100}, {1999, 99}, {1990, 99}, {1989, 98}, {1855, 85},
        {1509, 50},  {1010, 1},   {1019, 1},  {1020, 2},  {1500, 50}, {1505, 50},
    };
    for (const auto& c : cases) {
        CountingEncoder encoder;
        auto found = encode_within_size(encoder.function(), c.limit);
        ASSERT_TRUE(found.ok());
        EXPECT_EQ(found->front(), c.quality) << c.limit;
        EXPECT_LE(found->size(), c.limit);
        EXPECT_LE(encoder.asked.size(), 7u) << c.limit;
        EXPECT_EQ(std::set<int>(encoder.asked.begin(), encoder.asked.end()).size(), encoder.asked.size())
            << "no quality encoded twice";
    }
}

TEST(QualitySearch, WritesQualityOneWhenNothingFits) {
    for (std::uint64_t limit : {0u, 1u, 1009u}) {
        CountingEncoder encoder;
        auto found = encode_within_size(encoder.function(), limit);
        ASSERT_TRUE(found.ok());
        EXPECT_EQ(found->front(), 1);
        EXPECT_EQ(found->size(), 1010u);
        EXPECT_LE(encoder.asked.size(), 7u);
    }
}

TEST(QualitySearch, AnEncoderFailureEndsTheSearchWithItsText) {
    int calls = 0;
    const EncodeAtQuality failing_below_40 = [&](std::uint8_t quality) -> Result<Bytes> {
        ++calls;
        if (quality < 40) return fail("encoder says no at " + std::to_string(quality));
        return Bytes(10 * std::size_t{quality});
    };
    auto found = encode_within_size(failing_below_40, 100);
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error().rfind("encoder says no at ", 0), 0u) << found.error();
    EXPECT_LE(calls, 7);
}

// With the real encoders: the file fits, and one quality step up would not have.
TEST(QualitySearch, SizeLimitThroughEncodeOutput) {
    const Rgb8Image image = photo_like_image(160, 120);
    const struct {
        const char* format;
        std::uint32_t target_kb;
        std::function<Result<Bytes>(std::uint8_t)> encode_at;
    } cases[] = {
        {"jpeg", 2, [&](std::uint8_t q) { return encode_jpeg(image, q, JpegOptions{}); }},
        {"jpeg", 6, [&](std::uint8_t q) { return encode_jpeg(image, q, JpegOptions{}); }},
        {"webp", 2, [&](std::uint8_t q) { return encode_webp(image, q, WebpOptions{false}); }},
        {"webp", 5, [&](std::uint8_t q) { return encode_webp(image, q, WebpOptions{false}); }},
        {"avif", 2, [&](std::uint8_t q) { return encode_avif(image, q, AvifOptions{10}); }},
    };
    for (const auto& c : cases) {
        EncodeSettings settings;
        settings.output_format = c.format;
        settings.quality = 85;
        settings.quality_mode = "filesize";
        settings.target_kb = c.target_kb;
        auto limited = encode_output(image, settings);
        ASSERT_TRUE(limited.ok()) << c.format << ": " << limited.error();
        const std::uint64_t limit = std::uint64_t{c.target_kb} * 1024;
        EXPECT_LE(limited->size(), limit) << c.format;

        int chosen = 0;
        for (int q = 100; q >= 1 && chosen == 0; --q) {
            if (ok_bytes(c.encode_at(static_cast<std::uint8_t>(q))) == *limited) chosen = q;
        }
        ASSERT_GT(chosen, 1) << c.format << " " << c.target_kb << " KiB: pick a reachable limit";
        ASSERT_LT(chosen, 100) << c.format << " " << c.target_kb << " KiB: pick a limit below the top quality";
        EXPECT_GT(ok_bytes(c.encode_at(static_cast<std::uint8_t>(chosen + 1))).size(), limit) << c.format;
    }
}

TEST(QualitySearch, QualityOneFileWhenTheLimitIsOutOfReach) {
    const Rgb8Image noisy = photo_like_image(400, 300, 255);
    EncodeSettings settings;
    settings.output_format = "jpeg";
    settings.quality_mode = "filesize";
    settings.target_kb = 1;
    auto limited = encode_output(noisy, settings);
    ASSERT_TRUE(limited.ok()) << limited.error();
    EXPECT_GT(limited->size(), 1024u);
    EXPECT_EQ(*limited, ok_bytes(encode_jpeg(noisy, 1, settings.jpeg)));
}

TEST(QualitySearch, EncodedOnceWithTheRequestQuality) {
    const Rgb8Image image = photo_like_image(160, 120);
    const auto with = [](const char* format, const char* mode, std::uint32_t target_kb, bool lossless) {
        EncodeSettings settings;
        settings.output_format = format;
        settings.quality = 85;
        settings.quality_mode = mode;
        settings.target_kb = target_kb;
        settings.webp.lossless = lossless;
        return settings;
    };
    const struct {
        EncodeSettings settings;
        Bytes expected;
    } cases[] = {
        {with("jpeg", "filesize", 0, false), ok_bytes(encode_jpeg(image, 85, JpegOptions{}))},
        {with("jpeg", "quality", 1, false), ok_bytes(encode_jpeg(image, 85, JpegOptions{}))},
        {with("jpeg", "Filesize", 1, false), ok_bytes(encode_jpeg(image, 85, JpegOptions{}))},
        {with("avif", "filesize", 0, false), ok_bytes(encode_avif(image, 85, AvifOptions{}))},
        {with("webp", "filesize", 0, false), ok_bytes(encode_webp(image, 85, WebpOptions{false}))},
        // No quality to trade: the limit leaves these alone, even when they exceed it.
        {with("png", "filesize", 1, false), ok_bytes(encode_png(image, PngOptions{}))},
        {with("webp", "filesize", 1, true), ok_bytes(encode_webp(image, 85, WebpOptions{true}))},
    };
    for (const auto& c : cases) {
        auto encoded = encode_output(image, c.settings);
        ASSERT_TRUE(encoded.ok()) << encoded.error();
        EXPECT_EQ(*encoded, c.expected) << c.settings.output_format << " " << c.settings.quality_mode << " "
                                        << c.settings.target_kb;
    }
}

TEST(QualitySearch, EncoderFailureFailsTheOutput) {
    EncodeSettings settings;
    settings.output_format = "webp";
    settings.quality_mode = "filesize";
    settings.target_kb = 10;
    EXPECT_EQ(encode_output(photo_like_image(16384, 1), settings).error(), "WebPEncode failed: error_code=5");
}

}  // namespace
}  // namespace pixmoor
