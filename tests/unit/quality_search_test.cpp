/*
 * Checks the search for the highest quality whose file stays within a byte limit, first alone and
 * then through encode_output. encode_within_size takes the encoder as a function from quality to
 * bytes, so the first tests give it made-up encoders with known sizes. The later ones build
 * settings with settings_for and compare the output with files encoded directly, which works only
 * while an encoder gives the same bytes for the same image, quality and options.
 */
#include "processing/encoder/quality_search.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "commands/resize/job_settings.hpp"
#include "processing/encoder/avif_encoder.hpp"
#include "processing/encoder/encode_output.hpp"
#include "processing/encoder/jpeg_encoder.hpp"
#include "processing/encoder/png_encoder.hpp"
#include "processing/encoder/webp_encoder.hpp"
#include "support/photo_like_image.hpp"

namespace pixmoor {
namespace {

// The encode settings of a request, read as a batch reads them.
EncodeSettings settings_for(const char* format, const char* quality_mode, std::uint32_t target_kb,
                            bool lossless = false) {
    ResizeRequest request;
    request.output_format = format;
    // The expected files of EncodedOnceWithTheRequestQuality are encoded at this same 85; change
    // both together.
    request.quality = 85;
    request.quality_mode = quality_mode;
    request.target_kb = target_kb;
    request.webp_opts.lossless = lossless;
    return job_settings_for(request).encode;
}

Bytes ok_bytes(Result<Bytes> encoded) {
    EXPECT_TRUE(encoded.ok()) << encoded.error();
    return encoded.ok() ? std::move(encoded).value() : Bytes();
}

// A stand-in encoder whose file for quality q is 1000 + 10 q bytes, each byte holding q, and
// which records the qualities it was asked for.
struct CountingEncoder {
    // A multiset keeps repeats, so comparing its size with that of a set of the same values
    // reveals a quality encoded twice. The function returned below holds this object's address, so
    // the encoder must outlive it.
    std::multiset<int> asked;
    EncodeAtQuality function() {
        return [this](std::uint8_t quality) -> Result<Bytes> {
            asked.insert(quality);
            return Bytes(1000 + 10 * std::size_t{quality}, quality);
        };
    }
};

TEST(QualitySearch, FindsTheHighestFittingQualityInSevenEncodes) {
    // Quality q takes 1000 + 10 q bytes. A limit of 1999 holds 1990 bytes but not 2000, so 99 is
    // right; 1989 is one byte short of that and gives 98. A file of exactly the limit fits: 1020
    // gives 2, while 1019 gives 1.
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
        // Halving 100 qualities takes at most 7 steps, since 2^7 = 128.
        EXPECT_LE(encoder.asked.size(), 7u) << c.limit;
        EXPECT_EQ(std::set<int>(encoder.asked.begin(), encoder.asked.end()).size(), encoder.asked.size())
            << "no quality encoded twice";
    }
}

TEST(QualitySearch, WritesQualityOneWhenNothingFits) {
    // The smallest file is 1010 bytes, so even 1009 is out of reach. The result is still a
    // success, though over the limit, and its encode counts towards the seven.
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
    // At 10 q bytes a limit of 100 is met only by quality 10 and below, so the search has to go
    // down into the range that fails.
    const EncodeAtQuality failing_below_40 = [&](std::uint8_t quality) -> Result<Bytes> {
        ++calls;
        if (quality < 40) return fail("encoder says no at " + std::to_string(quality));
        return Bytes(10 * std::size_t{quality});
    };
    auto found = encode_within_size(failing_below_40, 100);
    ASSERT_FALSE(found.ok());
    // The text ends in whichever quality the search had reached, so only its beginning is
    // compared.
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
        auto limited = encode_output(image, settings_for(c.format, "filesize", c.target_kb));
        ASSERT_TRUE(limited.ok()) << c.format << ": " << limited.error();
        const std::uint64_t limit = std::uint64_t{c.target_kb} * 1024;
        EXPECT_LE(limited->size(), limit) << c.format;

        int chosen = 0;
        // encode_output does not say which quality it chose, so each is encoded again from the top
        // until the bytes match. Should two neighbours give equal files, the higher one is taken,
        // and chosen + 1 is a different file. The options in encode_at have to equal those from
        // settings_for, or nothing matches and chosen stays 0.
        for (int q = 100; q >= 1 && chosen == 0; --q) {
            if (ok_bytes(c.encode_at(static_cast<std::uint8_t>(q))) == *limited) chosen = q;
        }
        // A result of 1 could be the fallback for a limit nothing meets, and 100 has no next step
        // to test.
        ASSERT_GT(chosen, 1) << c.format << " " << c.target_kb << " KiB: pick a reachable limit";
        ASSERT_LT(chosen, 100) << c.format << " " << c.target_kb << " KiB: pick a limit below the top quality";
        EXPECT_GT(ok_bytes(c.encode_at(static_cast<std::uint8_t>(chosen + 1))).size(), limit) << c.format;
    }
}

TEST(QualitySearch, QualityOneFileWhenTheLimitIsOutOfReach) {
    const Rgb8Image noisy = photo_like_image(400, 300, 255);
    const EncodeSettings settings = settings_for("jpeg", "filesize", 1);
    auto limited = encode_output(noisy, settings);
    ASSERT_TRUE(limited.ok()) << limited.error();
    EXPECT_GT(limited->size(), 1024u);
    EXPECT_EQ(*limited, ok_bytes(encode_jpeg(noisy, 1, settings.options.jpeg)));
}

TEST(QualitySearch, EncodedOnceWithTheRequestQuality) {
    const Rgb8Image image = photo_like_image(160, 120);
    const struct {
        const char* format;
        const char* quality_mode;
        std::uint32_t target_kb;
        bool lossless;
        // The limit counts only when the mode is exactly "filesize" and the target is above 0. The
        // rows with target 0, with mode "quality" and with a capital F therefore expect the plain
        // quality 85 file.
        Bytes expected;
    } cases[] = {
        {"jpeg", "filesize", 0, false, ok_bytes(encode_jpeg(image, 85, JpegOptions{}))},
        {"jpeg", "quality", 1, false, ok_bytes(encode_jpeg(image, 85, JpegOptions{}))},
        {"jpeg", "Filesize", 1, false, ok_bytes(encode_jpeg(image, 85, JpegOptions{}))},
        {"avif", "filesize", 0, false, ok_bytes(encode_avif(image, 85, AvifOptions{}))},
        {"webp", "filesize", 0, false, ok_bytes(encode_webp(image, 85, WebpOptions{false}))},
        // No quality to trade: the limit leaves these alone, even when they exceed it.
        {"png", "filesize", 1, false, ok_bytes(encode_png(image, PngOptions{}))},
        {"webp", "filesize", 1, true, ok_bytes(encode_webp(image, 85, WebpOptions{true}))},
    };
    for (const auto& c : cases) {
        auto encoded = encode_output(image, settings_for(c.format, c.quality_mode, c.target_kb, c.lossless));
        ASSERT_TRUE(encoded.ok()) << encoded.error();
        EXPECT_EQ(*encoded, c.expected) << c.format << " " << c.quality_mode << " " << c.target_kb;
    }
}

// WebP allows at most 16383 pixels a side, so a width of 16384 is one too many and the first
// encode of the search already fails.
TEST(QualitySearch, EncoderFailureFailsTheOutput) {
    EXPECT_EQ(encode_output(photo_like_image(16384, 1), settings_for("webp", "filesize", 10)).error(),
              "WebPEncode failed: error_code=5");
}

}  // namespace
}  // namespace pixmoor
