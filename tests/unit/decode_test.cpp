/*
 * Checks the image decoders, the choice of input format and the decode size cap against fixtures
 * whose colours are known beforehand. Most tests walk a table: a row names a fixture and what its
 * decoder should give. Successful decodes go through check_layout, which compares size, channels
 * and sample type, then converts to RGB8 and samples one pixel in each half; failing ones are
 * compared by error text and failure kind. Format selection needs only a key, the first bytes and
 * a stated size. The last test repeats decodes in four threads against results recorded beforehand
 * in one.
 */
#include "processing/decode/decode.hpp"
#include "processing/input_format.hpp"
#include "processing/pixel_convert.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace pixmoor {
namespace {

// Fixtures come from tests/fixtures/decode.fixtures.sh: 64x48, top half TOP, bottom half BOTTOM.
using Rgb = std::array<int, 3>;
// The two colours differ by at least 60 in each channel, far above the largest tolerance used
// here, 12, so swapped halves cannot pass. Red and blue are also far apart within each colour, so
// neither can swapped channels.
constexpr Rgb TOP{200, 60, 30};
constexpr Rgb BOTTOM{20, 120, 220};
// Red gives 255 * 128 / 255 + 255 * 127 / 255 = 255; green and blue give 0 + 127.
constexpr Rgb HALF_RED_ON_WHITE{255, 127, 127};  // (255, 0, 0) at alpha 128 over white

// The environment variable and the compile-time macro share a name; the variable wins whenever it
// is set, even to an empty string.
std::string fixture_path(const std::string& name) {
    const char* dir = std::getenv("PIXMOOR_FIXTURE_DIR");
    return std::string(dir != nullptr ? dir : PIXMOOR_FIXTURE_DIR) + "/decode/" + name;
}

// A missing file is reported with EXPECT because ASSERT cannot be used in a function that returns
// a value. The caller then carries on with empty Bytes.
Bytes read_fixture(const std::string& name) {
    std::ifstream in(fixture_path(name), std::ios::binary);
    EXPECT_TRUE(in.good()) << "missing fixture " << name;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Rows are taken as packed, three bytes a pixel with no padding, and the coordinates are not
// checked. In a 64-wide image (61, 45) starts at byte (45 * 64 + 61) * 3 = 8823. Widening y first
// keeps the product out of 32 bits.
Rgb pixel_at(const Rgb8Image& image, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = image.pixels.data() + (std::size_t{y} * image.width + x) * 3;
    return {p[0], p[1], p[2]};
}

void expect_near(const Rgb& actual, const Rgb& expected, int tolerance, const std::string& where) {
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(actual[c], expected[c], tolerance)
            << where << " channel " << c << ": (" << actual[0] << "," << actual[1] << "," << actual[2] << ")";
    }
}

using Decoder = std::function<Result<DecodedImage>(std::span<const std::uint8_t>)>;

// The channels and sample fields describe what the decoder itself returns, while top and bottom
// are the colours after to_rgb8. A grey file therefore has one channel but three equal numbers in
// each colour.
struct LayoutCase {
    const char* file;
    std::uint8_t channels;
    SampleType sample;
    Rgb top;
    Rgb bottom;
    int tolerance;
};

// Takes the result by value because the image is moved out of it. An ASSERT here leaves only this
// function, so a loop over cases goes on to the next file.
void check_layout(const LayoutCase& c, Result<DecodedImage> decoded) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(decoded->width, 64u);
    EXPECT_EQ(decoded->height, 48u);
    EXPECT_EQ(int(decoded->channels), int(c.channels));
    EXPECT_EQ(decoded->sample, c.sample);
    // The layout has to be checked before this line, since the image is moved away. The conversion
    // is part of what is tested: alpha must end up composited over white and wide samples reduced
    // to 8 bits.
    auto rgb = to_rgb8(std::move(decoded.value()));
    ASSERT_TRUE(rgb.ok()) << rgb.error();
    // Both points lie three pixels in from opposite corners: (2, 2), and 64 - 3 = 61 with 48 - 3 =
    // 45. That is far from the edge between the halves at row 24, where lossy coding mixes the two
    // colours.
    expect_near(pixel_at(*rgb, 2, 2), c.top, c.tolerance, "top");
    expect_near(pixel_at(*rgb, 61, 45), c.bottom, c.tolerance, "bottom");
}

// Tolerance follows the coding: 0 where the pixels must come back exactly, 1 where alpha
// arithmetic may round, and 3 to 10 for the lossy JPEG and WebP data. A new row needs a 64x48
// fixture, as check_layout fixes that size.
const LayoutCase kGeneralCases[] = {
    {"png_rgb8.png", 3, SampleType::U8, TOP, BOTTOM, 0},
    {"png_interlaced.png", 3, SampleType::U8, TOP, BOTTOM, 0},
    {"png_grey8.png", 1, SampleType::U8, {50, 50, 50}, {200, 200, 200}, 0},
    {"png_grey_alpha.png", 2, SampleType::U8, {127, 127, 127}, {127, 127, 127}, 0},
    {"png_rgba8.png", 4, SampleType::U8, HALF_RED_ON_WHITE, HALF_RED_ON_WHITE, 0},
    {"png_palette.png", 3, SampleType::U8, TOP, BOTTOM, 0},
    // The top colour is the palette's transparent entry: white once composited.
    {"png_palette_trns.png", 4, SampleType::U8, {255, 255, 255}, BOTTOM, 0},
    {"png_bilevel.png", 1, SampleType::U8, {0, 0, 0}, {255, 255, 255}, 0},
    {"png_rgb16.png", 3, SampleType::U16, {18, 128, 255}, {18, 128, 255}, 0},
    {"png_rgba16.png", 4, SampleType::U16, HALF_RED_ON_WHITE, HALF_RED_ON_WHITE, 0},
    {"png_grey16.png", 1, SampleType::U16, {128, 128, 128}, {128, 128, 128}, 0},
    {"jpeg_rgb.jpg", 3, SampleType::U8, TOP, BOTTOM, 6},
    {"jpeg_progressive.jpg", 3, SampleType::U8, TOP, BOTTOM, 6},
    // Stray bytes between scans: libjpeg warns, the pixels are whole, the decode succeeds.
    {"jpeg_stray_bytes.jpg", 3, SampleType::U8, TOP, BOTTOM, 6},
    {"jpeg_grey.jpg", 1, SampleType::U8, {50, 50, 50}, {200, 200, 200}, 3},
    // Inverted CMYK under an Adobe marker, once as CMYK and once as YCCK; then plain CMYK.
    {"jpeg_cmyk_adobe.jpg", 3, SampleType::U8, TOP, BOTTOM, 10},
    {"jpeg_ycck_adobe.jpg", 3, SampleType::U8, TOP, BOTTOM, 10},
    {"jpeg_cmyk_plain.jpg", 3, SampleType::U8, TOP, BOTTOM, 10},
    {"webp_lossy.webp", 3, SampleType::U8, TOP, BOTTOM, 8},
    {"webp_alpha.webp", 4, SampleType::U8, HALF_RED_ON_WHITE, HALF_RED_ON_WHITE, 0},
    {"tiff_rgb8_le.tif", 3, SampleType::U8, TOP, BOTTOM, 0},
    {"tiff_rgb8_be.tif", 3, SampleType::U8, TOP, BOTTOM, 0},
    {"tiff_rgb8_lzw.tif", 3, SampleType::U8, TOP, BOTTOM, 0},
    {"tiff_rgb8_tiled.tif", 3, SampleType::U8, TOP, BOTTOM, 0},
    {"tiff_rgb16_be.tif", 3, SampleType::U16, TOP, BOTTOM, 0},
    {"tiff_jpeg.tif", 3, SampleType::U8, TOP, BOTTOM, 6},
    {"tiff_grey8.tif", 1, SampleType::U8, {50, 50, 50}, {200, 200, 200}, 0},
    {"tiff_grey_alpha.tif", 2, SampleType::U8, {127, 127, 127}, {127, 127, 127}, 0},
    {"tiff_grey16.tif", 1, SampleType::U16, {128, 128, 128}, {128, 128, 128}, 0},
    {"tiff_float32.tif", 1, SampleType::F32, {64, 64, 64}, {255, 255, 255}, 0},
    {"tiff_rgba8.tif", 4, SampleType::U8, HALF_RED_ON_WHITE, HALF_RED_ON_WHITE, 0},
    {"tiff_rgba8_associated.tif", 4, SampleType::U8, HALF_RED_ON_WHITE, HALF_RED_ON_WHITE, 1},
    // Layouts only libtiff's RGBA reader handles.
    {"tiff_rgba8_planar.tif", 4, SampleType::U8, HALF_RED_ON_WHITE, HALF_RED_ON_WHITE, 1},
    {"tiff_palette.tif", 3, SampleType::U8, TOP, BOTTOM, 0},
    {"tiff_bilevel.tif", 3, SampleType::U8, {0, 0, 0}, {255, 255, 255}, 0},
    {"tiff_cmyk.tif", 3, SampleType::U8, {255, 255, 0}, {255, 255, 0}, 0},
    // The name never matters to the general decoder.
    {"misnamed_png.jpg", 3, SampleType::U8, TOP, BOTTOM, 0},
    {"misnamed_jpeg.png", 3, SampleType::U8, TOP, BOTTOM, 6},
    {"misnamed_jpeg.avif", 3, SampleType::U8, TOP, BOTTOM, 6},
};

// The decoder is handed bytes and no name, so the misnamed files can only pass if the content
// chooses the library.
TEST(DecodeImage, ReadsEveryLayoutByContent) {
    for (const LayoutCase& c : kGeneralCases) check_layout(c, decode_image(read_fixture(c.file)));
}

TEST(DecodeJpegRgb, DecodesStraightToRgb8LikeTheGeneralDecoder) {
    // All three hold JPEG data, the last under a PNG name, which this decoder never sees.
    for (const char* file : {"jpeg_rgb.jpg", "jpeg_progressive.jpg", "misnamed_jpeg.png"}) {
        SCOPED_TRACE(file);
        const Bytes bytes = read_fixture(file);
        auto fast = decode_jpeg_rgb(bytes);
        ASSERT_TRUE(fast.ok()) << fast.error();
        EXPECT_TRUE(fast->is_rgb8());
        auto general = decode_image(bytes);
        ASSERT_TRUE(general.ok()) << general.error();
        // Both routes run the same library with the same defaults: identical pixels.
        EXPECT_EQ(fast->data, general->data);
        // This moves the image out of the fast result, so the comparison with the general decoder
        // has to come first.
        check_layout({file, 3, SampleType::U8, TOP, BOTTOM, 6}, std::move(fast));
    }
}

// libavif's pixels; the orientation it also hands on is tested with the files that have boxes.
Result<DecodedImage> avif_pixels(std::span<const std::uint8_t> bytes) {
    // Reduces the AVIF result to its image so that it fits the Decoder signature and can stand in
    // the same tables as the other decoders. A failure is returned before the image is touched,
    // which lets the error text through.
    auto decoded = decode_avif(bytes);
    if (!decoded) return decoded.failure();
    return std::move(decoded->image);
}

// Four channels are expected although the picture is opaque, so its colours must pass through
// compositing unchanged apart from coding loss.
TEST(DecodeAvif, DecodesToRgba8) {
    check_layout({"avif_rgb.avif", 4, SampleType::U8, TOP, BOTTOM, 12}, avif_pixels(read_fixture("avif_rgb.avif")));
}

// An empty expected text with prefix set matches any error: such a row asks only that the decode
// fails, and not because of the memory cap.
struct FailureCase {
    const char* file;
    const char* decoder_name;
    Decoder decoder;
    std::string expected;  // the whole text, or its beginning when prefix is set
    bool prefix;
};

// The sizes in the cap's texts count three bytes a pixel: 100000 * 100000 * 3 bytes is 27.9 GiB,
// and 60000 * 60000 * 3 bytes is 10.1 GiB.
TEST(Decode, FailuresCarryTheirText) {
    const Decoder general = decode_image;
    const Decoder fast = decode_jpeg_rgb;
    const Decoder avif = avif_pixels;
    const FailureCase cases[] = {
        {"empty.jpg", "general", general, "The image format could not be determined", false},
        {"unknown.bin", "general", general, "The image format could not be determined", false},
        {"jpeg_rgb_truncated.jpg", "general", general, "JPEG decode: ", true},
        {"png_rgb8_truncated.png", "general", general, "PNG decode: ", true},
        {"webp_lossy_truncated.webp", "general", general, "WebP decode: ", true},
        {"tiff_rgb8_le_truncated.tif", "general", general, "TIFF decode: ", true},
        // Refused from the header alone, before any pixel buffer exists.
        {"png_huge_dims.png", "general", general,
         "Image too large to decode: 100000x100000 needs 27.9 GiB, above the 512 MiB limit", false},
        {"tiff_huge_dims.tif", "general", general,
         "Image too large to decode: 100000x100000 needs 27.9 GiB, above the 512 MiB limit", false},
        {"jpeg_huge_dims.jpg", "general", general,
         "Image too large to decode: 60000x60000 needs 10.1 GiB, above the 512 MiB limit", false},
        // The TurboJPEG route gives up on anything it cannot turn into RGB whole.
        {"misnamed_png.jpg", "turbojpeg", fast, "", true},
        {"jpeg_cmyk_adobe.jpg", "turbojpeg", fast, "", true},
        {"jpeg_ycck_adobe.jpg", "turbojpeg", fast, "", true},
        {"jpeg_rgb_truncated.jpg", "turbojpeg", fast, "", true},
        {"jpeg_stray_bytes.jpg", "turbojpeg", fast, "", true},
        {"empty.jpg", "turbojpeg", fast, "", true},
        {"misnamed_jpeg.avif", "avif", avif, "AVIF decode: ", true},
        {"empty.jpg", "avif", avif, "AVIF decode: ", true},
    };
    for (const FailureCase& c : cases) {
        // Some files appear under more than one decoder, so the trace names both.
        SCOPED_TRACE(std::string(c.file) + " through " + c.decoder_name);
        auto decoded = c.decoder(read_fixture(c.file));
        ASSERT_FALSE(decoded.ok());
        if (c.prefix) {
            // Searching backwards from position 0 can match only at the very start, so 0 means the
            // text begins with the expected words; otherwise the result is npos.
            EXPECT_EQ(decoded.error().rfind(c.expected, 0), 0u) << decoded.error();
        } else {
            EXPECT_EQ(decoded.error(), c.expected);
        }
        // The cap's failures, and only those, say so without their text being read.
        EXPECT_EQ(decoded.kind() == FailureKind::OverMemoryCap, c.expected.starts_with("Image too large to decode"));
    }
}

// The failure table checks only the prefix for this file; here the whole text is pinned.
TEST(DecodeAvif, ReportsLibavifReasonInWords) {
    auto decoded = decode_avif(read_fixture("misnamed_jpeg.avif"));
    ASSERT_FALSE(decoded.ok());
    // A JPEG is no ISO media file: AVIF_RESULT_BMFF_PARSE_FAILED, once shown as "libavif error: 9".
    EXPECT_EQ(decoded.error(), "AVIF decode: BMFF parsing failed");
}

// The file's first bytes choose its decoder and metadata reader, whatever its name; where they name
// no format, the name's row keeps the file only when its decoder can say in its own words what it
// misses, and a file larger than its format can need is refused before it is read.
TEST(InputFormats, FirstBytesChooseTheRowAndBoundTheRead) {
    // Copies by iterator range, so zero bytes inside the text are kept.
    const auto bytes = [](std::string_view text) { return Bytes(text.begin(), text.end()); };
    const Bytes jpeg = read_fixture("jpeg_rgb.jpg");
    const Bytes png = read_fixture("png_rgb8.png");
    // The explicit length, 16, is needed because the literal contains zero bytes; without it the
    // view would end after the fifth character.
    const Bytes webp = bytes(std::string_view("RIFF\x10\0\0\0WEBPVP8 ", 16));
    // A big-endian TIFF header: the asterisk is the byte 42, and the first directory is given at
    // offset 8.
    const Bytes tiff = bytes(std::string_view("MM\0*\0\0\0\x08", 8));
    // The box size 0x18 is 24, the whole length. The literal is split after it because a hex
    // escape takes in every hex digit that follows, and the f of ftyp would become part of the
    // number.
    const Bytes heic =
        bytes(std::string_view("\0\0\0\x18"
                               "ftypheic\0\0\0\0mif1heic",
                               24));
    // The major brand is the general mif1; only the last of the compatible brands says avif.
    // Looking at the major brand alone would not be enough to choose the AVIF row.
    const Bytes avif_as_mif1 =
        bytes(std::string_view("\0\0\0\x1c"
                               "ftypmif1\0\0\0\0mif1miafavif",
                               28));
    // An ISO media file whose brands name neither HEIF nor AVIF. The heic key keeps it, while the
    // png key does not.
    const Bytes video =
        bytes(std::string_view("\0\0\0\x14"
                               "ftypisom\0\0\0\0mp41",
                               20));
    const Bytes zeros(64, 0);
    constexpr std::uint64_t MiB = 1ull << 20;
    // The bytes are held by reference, so the buffers above must outlive the table. The size is
    // merely stated, which lets rows claim gigabytes without allocating them.
    struct Case {
        std::string_view key;
        const Bytes& first_bytes;
        std::uint64_t size;
        std::optional<InputFormat> format;  // none: refused with `error`
        std::string_view error;
    };
    // The limit belongs to the format found, not to the name: a JPEG called png is refused one
    // byte above 768 MiB, though a real PNG passes at 1024 MiB. That one byte vanishes in
    // rounding, hence "768.0 MiB, above the 768 MiB limit". Where no format is found, that is the
    // error even at 3072 MiB, as there is no row to take a limit from.
    const Case cases[] = {
        {"png", jpeg, 1000, InputFormat::Jpeg, ""},
        {"avif", jpeg, 1000, InputFormat::Jpeg, ""},
        {"heic", jpeg, 1000, InputFormat::Jpeg, ""},
        {"jpg", png, 1000, InputFormat::Png, ""},
        {"", webp, 1000, InputFormat::Webp, ""},
        {"jpeg", tiff, 1000, InputFormat::Tiff, ""},
        {"jpg", heic, 1000, InputFormat::Heic, ""},
        {"heic", avif_as_mif1, 1000, InputFormat::Avif, ""},
        {"avif", zeros, 1000, InputFormat::Avif, ""},
        {"heic", video, 1000, InputFormat::Heic, ""},
        {"jpg", zeros, 1000, std::nullopt, "The image format could not be determined"},
        {"png", video, 1000, std::nullopt, "The image format could not be determined"},
        {"txt", zeros, 1000, std::nullopt, "The image format could not be determined"},
        {"jpg", zeros, 3072 * MiB, std::nullopt, "The image format could not be determined"},
        {"jpg", jpeg, 768 * MiB, InputFormat::Jpeg, ""},
        {"png", jpeg, 768 * MiB + 1, std::nullopt,
         "File too large to read: 768.0 MiB, above the 768 MiB limit for its format"},
        {"jpg", png, 1024 * MiB, InputFormat::Png, ""},
        {"heic", zeros, 3072 * MiB, std::nullopt,
         "File too large to read: 3.0 GiB, above the 1024 MiB limit for its format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + ", " + std::to_string(c.size) + " bytes");
        const auto entry = input_format_for_file(c.key, c.first_bytes, c.size);
        // An empty format marks a refusal, and only then is the error column compared.
        if (c.format) {
            ASSERT_TRUE(entry.ok()) << entry.error();
            EXPECT_EQ((*entry)->format, *c.format);
        } else {
            ASSERT_FALSE(entry.ok());
            EXPECT_EQ(entry.error(), c.error);
            EXPECT_EQ(entry.kind() == FailureKind::FileOverLimit, c.error.starts_with("File too large"));
        }
    }
    // Path expansion still goes by the name.
    EXPECT_EQ(input_format_for_extension("png").format, InputFormat::Png);
}

// The arguments are width, height, channels and bytes per sample. 16384 * 8192 * 4 is 2^29 bytes,
// exactly 512 MiB; another row adds 64 KiB, which is printed as 512.1. In the last case width
// times height still fits 64 bits, but the further factor of 16 does not.
TEST(DecodeSize, CapIsCheckedIn64Bits) {
    EXPECT_EQ(checked_decode_size(64, 48, 4, 2).value(), 64u * 48u * 8u);
    // Exactly 512 MiB passes; one more row does not.
    EXPECT_TRUE(checked_decode_size(16384, 8192, 4, 1).ok());
    EXPECT_EQ(checked_decode_size(16384, 8193, 4, 1).error(),
              "Image too large to decode: 16384x8193 needs 512.1 MiB, above the 512 MiB limit");
    // Sizes whose byte count would wrap a 64-bit product are still refused.
    EXPECT_EQ(checked_decode_size(0xFFFFFFFF, 0xFFFFFFFF, 4, 4).error().rfind("Image too large", 0), 0u);
}

// Library error state must live in each call: many threads decoding good and broken files at
// once get exactly what one thread alone gets.
TEST(Decode, ThreadsDoNotShareErrorState) {
    // Good and broken files of several formats are mixed, so an error left behind by one decode
    // would show up in another's result.
    const std::vector<std::string> files = {"png_rgb8.png",
                                            "png_rgb8_truncated.png",
                                            "jpeg_cmyk_adobe.jpg",
                                            "jpeg_rgb_truncated.jpg",
                                            "tiff_rgb8_le_truncated.tif",
                                            "tiff_palette.tif",
                                            "webp_alpha.webp",
                                            "unknown.bin"};
    std::vector<Bytes> inputs;
    std::vector<std::string> expected;
    for (const auto& file : files) {
        inputs.push_back(read_fixture(file));
        // The reference results are taken here, before any thread starts.
        auto decoded = decode_image(inputs.back());
        expected.push_back(decoded.ok() ? "ok" : decoded.error());
    }
    // One list for each thread, created before they start: a thread appends only to its own, so no
    // lock is needed.
    std::vector<std::vector<std::string>> seen(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t) {
        // The index is captured by value because the loop changes it; the rest is shared by
        // reference, which holds because the threads are joined before these locals go away.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                for (std::size_t i = 0; i < inputs.size(); ++i) {
                    // Each thread starts at a different file, so different decoders overlap:
                    // thread 3 begins at file 3 and wraps to file 0 at i = 5.
                    const std::size_t pick = (i + t) % inputs.size();
                    auto decoded = decode_image(inputs[pick]);
                    if ((decoded.ok() ? "ok" : decoded.error()) != expected[pick]) {
                        seen[t].push_back(files[pick]);
                    }
                }
            }
        });
    }
    // Joining must come before the lists are read, and before the thread objects are destroyed,
    // which would end the program if one were still joinable.
    for (auto& thread : threads) thread.join();
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    for (const auto& mismatches : seen) EXPECT_TRUE(mismatches.empty()) << mismatches.front();
}

}  // namespace
}  // namespace pixmoor
