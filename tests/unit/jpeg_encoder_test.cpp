#include "processing/encoder/jpeg_encoder.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "commands/resize/job_settings.hpp"

namespace pixmoor {
namespace {

Rgb8Image gradient(std::uint32_t width, std::uint32_t height) {
    Rgb8Image image{width, height, PixelBuffer(std::size_t{width} * height * 3)};
    for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint8_t>(i * 7);
    return image;
}

struct FrameHeader {
    std::uint8_t marker;  // 0xC0 baseline, 0xC2 progressive
    int luma_h, luma_v;   // sampling factors of the first component
    int width, height;
};

// Walks the markers up to the first start-of-frame.
std::optional<FrameHeader> read_frame_header(const Bytes& jpeg) {
    std::size_t p = 2;
    while (p + 4 <= jpeg.size() && jpeg[p] == 0xFF) {
        const std::uint8_t marker = jpeg[p + 1];
        const std::size_t length = (jpeg[p + 2] << 8) | jpeg[p + 3];
        if ((marker >= 0xC0 && marker <= 0xC3) && p + 13 <= jpeg.size()) {
            return FrameHeader{marker, jpeg[p + 11] >> 4, jpeg[p + 11] & 15, (jpeg[p + 7] << 8) | jpeg[p + 8],
                               (jpeg[p + 5] << 8) | jpeg[p + 6]};
        }
        p += 2 + length;
    }
    return std::nullopt;
}

TEST(JpegEncoder, SubsamplingFromText) {
    const std::tuple<const char*, int, int> cases[] = {
        {"4:4:4", 1, 1},
        {" 4:4:4 ", 1, 1},
        {"4:4:4\n", 1, 1},
        {"\u3000"
         "4:4:4",
         1, 1},
        {"4:2:2", 2, 1},
        {"\t4:2:2", 2, 1},
        {"4:2:0", 2, 2},
        {"", 2, 2},
        {"4: 4:4", 2, 2},
        {"444", 2, 2},
    };
    for (const auto& [text, h, v] : cases) {
        auto jpeg = encode_jpeg(gradient(33, 17), 85, {false, chroma_subsampling_for(text)});
        ASSERT_TRUE(jpeg.ok()) << jpeg.error();
        const auto header = read_frame_header(*jpeg);
        ASSERT_TRUE(header) << text;
        EXPECT_EQ(header->luma_h, h) << "'" << text << "'";
        EXPECT_EQ(header->luma_v, v) << "'" << text << "'";
    }
}

TEST(JpegEncoder, ProgressiveFlagChoosesTheFrameType) {
    for (bool progressive : {false, true}) {
        auto jpeg = encode_jpeg(gradient(64, 48), 85, {progressive, ChromaSubsampling::S420});
        ASSERT_TRUE(jpeg.ok());
        EXPECT_EQ(read_frame_header(*jpeg)->marker, progressive ? 0xC2 : 0xC0);
    }
}

TEST(JpegEncoder, SizesAndQualityLimits) {
    for (ChromaSubsampling sampling : {ChromaSubsampling::S444, ChromaSubsampling::S422, ChromaSubsampling::S420}) {
        for (auto [w, h] : {std::pair{1u, 1u}, {3u, 5u}, {17u, 2u}}) {
            auto jpeg = encode_jpeg(gradient(w, h), 85, {false, sampling});
            ASSERT_TRUE(jpeg.ok()) << jpeg.error();
            EXPECT_EQ((*jpeg)[0], 0xFF);
            EXPECT_EQ((*jpeg)[1], 0xD8);
            const auto header = read_frame_header(*jpeg);
            EXPECT_EQ(header->width, static_cast<int>(w));
            EXPECT_EQ(header->height, static_cast<int>(h));
        }
    }
    EXPECT_TRUE(encode_jpeg(gradient(8, 8), 1, {}).ok());
    EXPECT_TRUE(encode_jpeg(gradient(8, 8), 100, {}).ok());
    for (std::uint8_t bad : {0, 101, 255}) {
        EXPECT_EQ(encode_jpeg(gradient(8, 8), bad, {}).error(),
                  "turbojpeg encode: TurboJPEG error: tj3Set(): Parameter value out of range");
    }
}

TEST(JpegEncoder, Failures) {
    Rgb8Image short_buffer = gradient(4, 4);
    short_buffer.pixels.pop_back();
    EXPECT_EQ(encode_jpeg(short_buffer, 85, {}).error(), "JPEG: RgbImage 生成失敗");

    Rgb8Image overflowing{0xFFFFFFFFu, 0xFFFFFFFFu, PixelBuffer(3)};
    EXPECT_EQ(encode_jpeg(overflowing, 85, {}).error(), "JPEG: RgbImage 生成失敗");

    EXPECT_EQ(encode_jpeg(gradient(65501, 1), 85, {}).error(),
              "turbojpeg encode: TurboJPEG error: Maximum supported image dimension is 65500 pixels");
}

}  // namespace
}  // namespace pixmoor
