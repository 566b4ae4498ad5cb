// One job's memory cap: what each step of a job allocates counts with what the job already holds,
// and a job that would pass the cap fails with the "too large" text before allocating.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "processing/decode/decode.hpp"
#include "processing/encoder/jpeg_encoder.hpp"
#include "processing/encoder/output_format.hpp"
#include "processing/job_budget.hpp"
#include "processing/pixel_convert.hpp"
#include "support/output_pixels.hpp"

namespace pixmoor {
namespace {

TEST(JobMemory, DecoderCountsTheConversionToRgb8AndWhatItHoldsBeside) {
    // 16384 x 10922 grey takes 170.7 MiB, its RGB8 conversion 512.0 MiB: that passes.
    EXPECT_EQ(checked_decode_size(16384, 10922, 1, 1).value(), 16384u * 10922u);
    // One row more and the conversion alone is past the cap, although the grey image is small.
    EXPECT_EQ(checked_decode_size(16384, 10923, 1, 1).error(),
              "Image too large to decode: 16384x10923 needs 512.0 MiB, above the 512 MiB limit");
    EXPECT_EQ(checked_decode_size(23000, 23000, 2, 1).error(),
              "Image too large to decode: 23000x23000 needs 1.5 GiB, above the 512 MiB limit");
    // What a decoding library keeps beside the image counts too.
    EXPECT_TRUE(checked_decode_size(8192, 8192, 3, 1, 320ull << 20).ok());
    EXPECT_EQ(checked_decode_size(8192, 8192, 3, 1, (320ull << 20) + 1).error(),
              "Image too large to decode: 8192x8192 needs 512.0 MiB, above the 512 MiB limit");
    EXPECT_FALSE(checked_decode_size(1, 1, 3, 1, ~0ull).ok());
}

// Every layout of fewer than three bytes a pixel, converted in a decoder's buffer and in a buffer
// without room: the same pixels, and the first without a second buffer.
TEST(JobMemory, ConversionToRgb8StaysInTheDecodersBuffer) {
    struct Layout {
        unsigned channels;
        SampleType sample;
        unsigned bytes_per_pixel;
    };
    const Layout layouts[] = {{1, SampleType::U8, 1}, {2, SampleType::U8, 2}, {1, SampleType::U16, 2}};
    std::mt19937 random(11);
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(testing::Message() << layout.channels << " channels of " << layout.bytes_per_pixel);
        auto in_place = allocate_decoded_image(37, 5, layout.channels, layout.sample);
        ASSERT_TRUE(in_place.ok()) << in_place.error();
        for (auto& byte : in_place->data) byte = static_cast<std::uint8_t>(random());
        DecodedImage separate = *in_place;
        separate.data.shrink_to_fit();
        ASSERT_LT(separate.data.capacity(), 37u * 5u * 3u);

        const std::uint8_t* decoder_buffer = in_place->data.data();
        auto converted_in_place = to_rgb8(std::move(in_place).value());
        auto converted_separately = to_rgb8(std::move(separate));
        ASSERT_TRUE(converted_in_place.ok() && converted_separately.ok());
        EXPECT_EQ(converted_in_place->pixels.data(), decoder_buffer);
        EXPECT_EQ(converted_in_place->pixels, converted_separately->pixels);
    }
}

TEST(JobMemory, JpegInSeveralScansKeepsItsCoefficients) {
    Rgb8Image image{64, 48, PixelBuffer(64 * 48 * 3, 128)};
    for (const bool progressive : {false, true}) {
        auto jpeg = encode_jpeg(image, 90, {progressive, ChromaSubsampling::S420});
        ASSERT_TRUE(jpeg.ok()) << jpeg.error();
        // 4:2:0 in 16 x 16 MCUs: 8 x 6 luma blocks and 4 x 3 of each chroma, 128 bytes each.
        EXPECT_EQ(jpeg_whole_image_coefficient_bytes(*jpeg), progressive ? (48u + 12u + 12u) * 128u : 0u);
    }
    EXPECT_EQ(jpeg_whole_image_coefficient_bytes(std::vector<std::uint8_t>{0xFF, 0xD8}), 0u);
}

// An RGB8 image whose buffer is allocated but never touched: the checks must refuse it before
// anything writes it.
DecodedInput untouched_rgb8(std::uint32_t width, std::uint32_t height) {
    DecodedImage image;
    image.width = width;
    image.height = height;
    image.data.resize(std::size_t{width} * height * 3);
    return {std::move(image), {width, height}};
}

TEST(JobMemory, LaterStepsCountWithTheImageTheyStartFrom) {
    struct Case {
        const char* what;
        std::uint32_t width, height;
        Orientation orientation;
        std::optional<std::uint32_t> long_edge;
        const char* error;
    };
    const Case cases[] = {
        // 315.4 MiB: turning it upright needs a second copy.
        {"upright copy", 10500, 10500, Orientation::RotateClockwise, 800,
         "Image too large to decode: 10500x10500 needs 630.9 MiB, above the 512 MiB limit"},
        // 114.4 MiB of pixels, but 40 million rows shrunk to 800 need weight windows 300,001 rows
        // high for each of the 800 output rows.
        {"resampler tables", 1, 40'000'000, Orientation::AsStored, 800,
         "Image too large to decode: 1x40000000 needs 1.0 GiB, above the 512 MiB limit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto refused =
            output_pixels(untouched_rgb8(c.width, c.height), c.orientation, c.long_edge, ResampleFilter::Lanczos3);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(), c.error);
    }
    // The same sizes pass where the step is not needed: as stored, and not shrunk.
    for (const auto& [width, height, orientation, long_edge] :
         {std::tuple{10500u, 10500u, Orientation::AsStored, std::optional<std::uint32_t>()},
          std::tuple{1u, 40'000'000u, Orientation::AsStored, std::optional<std::uint32_t>()}}) {
        auto kept = output_pixels(untouched_rgb8(width, height), orientation, long_edge, ResampleFilter::Lanczos3);
        EXPECT_TRUE(kept.ok()) << kept.error();
    }
}

// Encodes that hold more of their own than a job may hold take turns: the second waits until the
// first has ended, and a stop asked while it waits ends the wait with a stop.
TEST(JobMemory, LargeEncodesTakeTurns) {
    const OutputFormatEntry& jxl = output_format_entry(OutputFormat::Jxl);
    EXPECT_FALSE(LargeEncodeTurn::needed(jxl.encoder_bytes_per_pixel * 1920 * 1280));
    EXPECT_TRUE(LargeEncodeTurn::needed(jxl.encoder_bytes_per_pixel * 6000 * 4000));
    EXPECT_FALSE(
        LargeEncodeTurn::needed(output_format_entry(OutputFormat::Jpeg).encoder_bytes_per_pixel * 6000 * 4000));

    std::optional<LargeEncodeTurn> first(LargeEncodeTurn::wait([] { return false; }).value());
    std::atomic<bool> second_started = false;
    std::thread second([&] {
        auto turn = LargeEncodeTurn::wait([] { return false; });
        ASSERT_TRUE(turn.ok());
        second_started = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(second_started) << "waits while the first runs";
    auto stopped = LargeEncodeTurn::wait([] { return true; });
    EXPECT_EQ(stopped.kind(), FailureKind::Stopped);
    first.reset();
    second.join();
    EXPECT_TRUE(second_started);
    EXPECT_TRUE(LargeEncodeTurn::wait([] { return false; }).ok()) << "the turn was given back";
}

}  // namespace
}  // namespace pixmoor
