/*
 * Encodes small generated images as JPEG and checks the bytes that come back, mostly by reading
 * the frame header, which shows frame type, size and chroma sampling without a decode. Two
 * generators supply the pixels; a decoder helper turns files back to RGB where two encodes are
 * compared by PSNR. The failure cases compare whole error texts, so new wording in the encoder or
 * in TurboJPEG breaks them.
 */
#include "processing/encoder/jpeg_encoder.hpp"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <optional>

#include "commands/resize/job_settings.hpp"
#include "support/psnr.hpp"
#include "support/ycc420.hpp"

namespace pixmoor {
namespace {

// The samples wrap modulo 256, so the picture has sharp jumps. The buffer holds exactly width *
// height * 3 bytes, which the short-buffer case relies on when it drops one.
Rgb8Image gradient(std::uint32_t width, std::uint32_t height) {
    Rgb8Image image{width, height, PixelBuffer(std::size_t{width} * height * 3)};
    for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint8_t>(i * 7);
    return image;
}

// The luma factors tell the samplings apart: 1 x 1 is 4:4:4, 2 x 1 is 4:2:2 and 2 x 2 is 4:2:0.
struct FrameHeader {
    std::uint8_t marker;  // 0xC0 baseline, 0xC2 progressive
    int luma_h, luma_v;   // sampling factors of the first component
    int width, height;
};

// Walks the markers up to the first start-of-frame.
std::optional<FrameHeader> read_frame_header(const Bytes& jpeg) {
    // Skips the two-byte start-of-image marker, which has no length field.
    std::size_t p = 2;
    while (p + 4 <= jpeg.size() && jpeg[p] == 0xFF) {
        const std::uint8_t marker = jpeg[p + 1];
        const std::size_t length = (jpeg[p + 2] << 8) | jpeg[p + 3];
        // Counted from the marker at p, the height is at 5, the width at 7 and the first
        // component's sampling byte at 11, horizontal factor in the high four bits: 0x21 reads as
        // 2 and 1.
        if ((marker >= 0xC0 && marker <= 0xC3) && p + 13 <= jpeg.size()) {
            return FrameHeader{marker, jpeg[p + 11] >> 4, jpeg[p + 11] & 15, (jpeg[p + 7] << 8) | jpeg[p + 8],
                               (jpeg[p + 5] << 8) | jpeg[p + 6]};
        }
        // The stored length counts its own two bytes but not the marker's two.
        p += 2 + length;
    }
    return std::nullopt;
}

TEST(JpegEncoder, SubsamplingFromText) {
    // Whitespace around the text is ignored, the ideographic space U+3000 included; text that
    // matches no known form, such as "444" or "4: 4:4", gives 4:2:0.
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
        // Each size has a side shorter than one 8-sample block, so the encoder must pad, yet the
        // header has to keep the true size.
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
    // 0 and 101 lie just outside the accepted 1 to 100. The error comes from the library's own
    // parameter check, so the value reaches it unclamped.
    for (std::uint8_t bad : {0, 101, 255}) {
        EXPECT_EQ(encode_jpeg(gradient(8, 8), bad, {}).error(),
                  "turbojpeg encode: TurboJPEG error: tj3Set(): Parameter value out of range");
    }
}

TEST(JpegEncoder, Failures) {
    // 4 x 4 needs 48 bytes and 47 are left.
    Rgb8Image short_buffer = gradient(4, 4);
    short_buffer.pixels.pop_back();
    EXPECT_EQ(encode_jpeg(short_buffer, 85, {}).error(), "JPEG: RgbImage 生成失敗");

    // In 32 bits this width times height wraps to 1, and times 3 gives 3, just the size of the
    // buffer, so a length check done in 32 bits would accept it. The true product does not fit in
    // 64 bits either.
    Rgb8Image overflowing{0xFFFFFFFFu, 0xFFFFFFFFu, PixelBuffer(3)};
    EXPECT_EQ(encode_jpeg(overflowing, 85, {}).error(), "JPEG: RgbImage 生成失敗");

    // One pixel past the library's limit, with a buffer of the right length, so the refusal comes
    // from TurboJPEG and not from the length check.
    EXPECT_EQ(encode_jpeg(gradient(65501, 1), 85, {}).error(),
              "turbojpeg encode: TurboJPEG error: Maximum supported image dimension is 65500 pixels");
}

Rgb8Image decoded(const Bytes& jpeg) {
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, sampling = 0, colours = 0;
    // The header has to be read first, because its width and height size the buffer that the
    // decode fills.
    tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &width, &height, &sampling, &colours);
    Rgb8Image image{std::uint32_t(width), std::uint32_t(height), PixelBuffer(std::size_t(width) * height * 3)};
    // The 0 after the width is the pitch: rows are packed at width * 3 bytes, as the buffer is
    // laid out.
    tjDecompress2(handle, jpeg.data(), jpeg.size(), image.pixels.data(), width, 0, height, TJPF_RGB, 0);
    tjDestroy(handle);
    return image;
}

// Slow ramps lose little to chroma subsampling, which keeps the PSNR comparison meaningful. At 40
// x 24, the largest size used, red ends at 235, green at 108 and blue at 214, so nothing wraps
// into a hard edge.
Rgb8Image smooth(std::uint32_t width, std::uint32_t height) {
    Rgb8Image image{width, height, PixelBuffer(std::size_t{width} * height * 3)};
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = &image.pixels[(std::size_t{y} * width + x) * 3];
            p[0] = static_cast<std::uint8_t>(40 + 5 * x);
            p[1] = static_cast<std::uint8_t>(200 - 4 * y);
            p[2] = static_cast<std::uint8_t>(90 + 2 * (x + y));
        }
    }
    return image;
}

// A file written from 4:2:0 planes is the file written from the RGB they stand for, as close as
// the two colour conversions allow, at any size (odd edges take the padding of the luma plane),
// baseline or progressive; the planes' layout is checked before the library reads them.
TEST(JpegEncoder, WritesFrom420Planes) {
    for (auto [w, h] : {std::pair{33u, 17u}, {1u, 1u}, {2u, 3u}, {40u, 24u}}) {
        for (bool progressive : {false, true}) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + (progressive ? " progressive" : ""));
            const Rgb8Image rgb = smooth(w, h);
            // The options ask for 4:4:4, but the header must still show 2 x 2: with planes as
            // input, their own layout decides the sampling.
            auto from_planes = encode_jpeg(ycc420_of(rgb), 90, {progressive, ChromaSubsampling::S444});
            ASSERT_TRUE(from_planes.ok()) << from_planes.error();
            const auto header = read_frame_header(*from_planes);
            ASSERT_TRUE(header);
            EXPECT_EQ(header->marker, progressive ? 0xC2 : 0xC0);
            EXPECT_EQ(header->luma_h, 2);
            EXPECT_EQ(header->luma_v, 2);
            EXPECT_EQ(header->width, static_cast<int>(w));
            EXPECT_EQ(header->height, static_cast<int>(h));
            auto from_rgb = encode_jpeg(rgb, 90, {progressive, ChromaSubsampling::S420});
            ASSERT_TRUE(from_rgb.ok());
            EXPECT_GT(psnr(decoded(*from_planes), decoded(*from_rgb)), 40.0);
        }
    }

    // One missing sample in a single chroma plane is enough for a refusal, with the same text as
    // for a short RGB buffer.
    Ycc420Image short_chroma = ycc420_of(smooth(9, 9));
    short_chroma.cr.pop_back();
    EXPECT_EQ(encode_jpeg(short_chroma, 85, {}).error(), "JPEG: RgbImage 生成失敗");
    EXPECT_EQ(encode_jpeg(ycc420_of(smooth(9, 9)), 0, {}).error(),
              "turbojpeg encode: TurboJPEG error: tj3Set(): Parameter value out of range");
}

}  // namespace
}  // namespace pixmoor
