/*
 * Holds several ways of decoding a JPEG against a reference: a whole image shrunk during the
 * decode, rows handed to a sink one at a time, and separate luma and chroma planes. A table first
 * fixes which reduction is chosen, and the later cases pick their target sizes by that rule. The
 * shrunk decode is compared with the full one after both pass through output_pixels, while rows
 * and planes must equal the whole decode byte for byte. The two sinks store the start information
 * first, because the widths used to copy later rows come from it.
 */
#include "processing/decode/decode.hpp"
#include "processing/encoder/jpeg_encoder.hpp"
#include "processing/ycc_kernels.hpp"
#include "support/output_pixels.hpp"
#include "support/photo_like_image.hpp"
#include "support/psnr.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace pixmoor {
namespace {

struct DenominatorCase {
    std::uint32_t width, height;
    std::uint64_t min_long_edge;
    unsigned expected;
};

// The result is the largest of 1, 2, 4 and 8 whose longer edge, divided and rounded up, still
// reaches min_long_edge, or 1 when even full size falls short. For 6000x4000 and 1600, half gives
// 3000 and a quarter only 1500, so 2 is expected.
TEST(ShrinkOnLoad, PicksTheLargestReductionThatKeepsTheLongerEdge) {
    const DenominatorCase cases[] = {
        {6000, 4000, 3840, 1},                      // a 1920 output from a 24 MP photo: half size would be too small
        {6000, 4000, 1600, 2},                      // an 800 output
        {6028, 3391, 1600, 2},                      // a quarter, 1507, falls short
        {4000, 6000, 1000, 4},                      // portrait: the longer edge is the height
        {4000, 3000, 1000, 4},                      // exactly twice the target is enough
        {4001, 10, 1001, 4},                        // TurboJPEG rounds up: 1001 at a quarter
        {4001, 10, 1002, 2},   {9000, 9000, 1, 8},  // never past an eighth
        {900, 900, 1600, 1},                        // within twice the target: full size
        {1, 1, 1, 8},
    };
    for (const DenominatorCase& c : cases) {
        EXPECT_EQ(jpeg_shrink_denominator(c.width, c.height, c.min_long_edge), c.expected)
            << c.width << "x" << c.height << " for " << c.min_long_edge;
    }
}

Bytes read_photo(const std::string& name) {
    // The environment variable, read at run time, wins over the folder compiled in as a macro of
    // the same name. Macros are not expanded inside quotes, so getenv still receives the name
    // itself.
    const char* dir = std::getenv("PIXMOOR_FIXTURE_DIR");
    std::ifstream in(std::string(dir != nullptr ? dir : PIXMOOR_FIXTURE_DIR) + "/batch/photos/" + name,
                     std::ios::binary);
    EXPECT_TRUE(in.good()) << "missing fixture " << name;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct PhotoCase {
    const char* photo;
    std::uint32_t long_edge;
    ResampleFilter filter;
    Orientation orientation;
    unsigned denominator;  // the reduction this case must exercise
};

// The photo-like fixtures (ImageMagick plasma, 2400x1600, 1200x1800, 900x900) resized both ways:
// decoded at full size, and decoded shrunk by the DCT then resampled from the smaller image.
TEST(ShrinkOnLoad, MatchesTheFullDecodeInSizeAndWithin40DecibelsOfIt) {
    const PhotoCase cases[] = {
        {"landscape.jpg", 600, ResampleFilter::Lanczos3, Orientation::AsStored, 2},
        {"landscape.jpg", 300, ResampleFilter::Bilinear, Orientation::AsStored, 4},
        {"landscape.jpg", 150, ResampleFilter::Lanczos3, Orientation::AsStored, 8},
        {"landscape.jpg", 250, ResampleFilter::Lanczos3, Orientation::Transverse, 4},
        {"portrait.jpg", 400, ResampleFilter::Lanczos3, Orientation::RotateClockwise, 2},
        {"portrait.jpg", 211, ResampleFilter::Bilinear, Orientation::Rotate180, 4},
        {"square.jpg", 200, ResampleFilter::Lanczos3, Orientation::AsStored, 2},
        {"square.jpg", 97, ResampleFilter::Lanczos3, Orientation::Transpose, 4},
    };
    for (const PhotoCase& c : cases) {
        const std::string where = std::string(c.photo) + " at " + std::to_string(c.long_edge);
        const Bytes bytes = read_photo(c.photo);

        auto full = decode_jpeg_rgb(bytes);
        ASSERT_TRUE(full) << where << ": " << full.error();
        const Dimensions stored{full->width, full->height};
        auto expected = output_pixels({std::move(full).value(), stored}, c.orientation, c.long_edge, c.filter);
        ASSERT_TRUE(expected) << where;

        // For landscape.jpg at 300 the decode must keep 600: 2400 / 4 is exactly 600 and 2400 / 8
        // only 300, so the quarter is chosen. The doubling is done in 64 bits and cannot wrap.
        auto shrunk = decode_jpeg_rgb_shrunk(bytes, 2 * std::uint64_t{c.long_edge});
        ASSERT_TRUE(shrunk) << where << ": " << shrunk.error();
        // Integer division gives the denominator exactly only when it divides the stored width, as
        // it does in these cases: 900 / 225 is 4. At an eighth, 900 would decode to 113 and the
        // quotient would be 7.
        EXPECT_EQ(shrunk->stored_width / shrunk->image.width, c.denominator) << where;
        auto actual = output_pixels({std::move(shrunk->image), {shrunk->stored_width, shrunk->stored_height}},
                                    c.orientation, c.long_edge, c.filter);
        ASSERT_TRUE(actual) << where;

        ASSERT_EQ(actual->width, expected->width) << where;
        ASSERT_EQ(actual->height, expected->height) << where;
        const double decibels = psnr(*actual, *expected);
        EXPECT_GE(decibels, 40.0) << where;
        std::printf("shrink-on-load %s 1/%u: %ux%u, PSNR %.1f dB\n", where.c_str(), c.denominator, actual->width,
                    actual->height, decibels);
    }
}

// A decode the size allows no reduction for is the plain full decode, pixel for pixel.
TEST(ShrinkOnLoad, WithinTwiceTheTargetDecodesAtFullSize) {
    const Bytes bytes = read_photo("square.jpg");
    auto full = decode_jpeg_rgb(bytes);
    auto shrunk = decode_jpeg_rgb_shrunk(bytes, 1600);
    ASSERT_TRUE(full);
    ASSERT_TRUE(shrunk);
    EXPECT_EQ(shrunk->stored_width, 900u);
    EXPECT_EQ(shrunk->stored_height, 900u);
    EXPECT_EQ(shrunk->image.width, 900u);
    EXPECT_TRUE(shrunk->image.data == full->data);
}

TEST(ShrinkOnLoad, FailsLikeTheFullDecode) {
    Bytes truncated = read_photo("landscape.jpg");
    truncated.resize(truncated.size() / 3);
    EXPECT_FALSE(decode_jpeg_rgb_shrunk(truncated, 100));
    EXPECT_FALSE(decode_jpeg_rgb_shrunk(Bytes{0xFF, 0xD8, 0xFF}, 100));
}

// Collects the rows decode_jpeg_rows hands over, as one image.
class CollectRows final : public JpegRowSink {
public:
    // Runs before any row, since take_row gets its width from started. Returning false refuses the
    // decode, which decode_jpeg_rows then reports as a failure.
    bool start(const JpegRowsStart& start) override {
        started = start;
        return !refuse;
    }
    void take_row(std::uint8_t* row, std::size_t readable) override {
        // A row may have more readable bytes than its pixels need, so this is a lower bound, and
        // only three bytes for each pixel of the width are copied.
        EXPECT_GE(readable, std::size_t{started.decoded.width} * 3);
        pixels.insert(pixels.end(), row, row + std::size_t{started.decoded.width} * 3);
    }

    bool refuse = false;
    JpegRowsStart started{};
    PixelBuffer pixels;
};

TEST(ShrinkOnLoad, RowByRowGivesTheWholeDecodesPixels) {
    struct RowsCase {
        const char* photo;
        // Empty makes the plain full decode the reference. With 2000, landscape.jpg stays at 2400
        // because half is 1200; with 1200 the half is exactly enough. For portrait.jpg 1800 / 4
        // meets 450, and square.jpg at 100 uses an eighth, 113.
        std::optional<std::uint64_t> min_long_edge;
    };
    // Full size with fancy upsampling, full size with plain upsampling, and the DCT reductions.
    const RowsCase cases[] = {{"landscape.jpg", std::nullopt}, {"landscape.jpg", 2000}, {"landscape.jpg", 1200},
                              {"portrait.jpg", 450},           {"square.jpg", 100},     {"square.jpg", 1600}};
    for (const RowsCase& c : cases) {
        SCOPED_TRACE(std::string(c.photo) + " " + (c.min_long_edge ? std::to_string(*c.min_long_edge) : "whole"));
        const Bytes bytes = read_photo(c.photo);
        CollectRows rows;
        ASSERT_TRUE(decode_jpeg_rows(bytes, c.min_long_edge, rows));
        const DecodedImage whole = c.min_long_edge ? decode_jpeg_rgb_shrunk(bytes, *c.min_long_edge).value().image
                                                   : decode_jpeg_rgb(bytes).value();
        EXPECT_EQ(rows.started.decoded.width, whole.width);
        EXPECT_EQ(rows.started.decoded.height, whole.height);
        EXPECT_TRUE(rows.pixels == whole.data);
    }
}

// Takes a JPEG's planes, and no rows.
class CollectPlanes final : public JpegRowSink {
public:
    // Declining rows makes a decode that offers no planes fail, so a planes test cannot pass by
    // way of rows.
    bool start(const JpegRowsStart& /*start*/) override { return false; }
    void take_row(std::uint8_t* /*row*/, std::size_t /*readable*/) override {}
    bool start_planes(const JpegPlanesStart& start) override {
        started = start;
        return true;
    }
    // One call delivers a group of rows as arrays of row pointers. Luma and chroma counts may
    // differ when chroma is subsampled vertically, hence two loops; each row is cut to its plane's
    // width, so the collected planes hold no padding.
    void take_plane_rows(const std::uint8_t* const* luma, unsigned luma_rows, const std::uint8_t* const* cb,
                         const std::uint8_t* const* cr, unsigned chroma_rows) override {
        EXPECT_LE(luma_rows, started.group_rows);
        EXPECT_LE(chroma_rows, started.group_rows);
        for (unsigned r = 0; r < luma_rows; ++r) y.insert(y.end(), luma[r], luma[r] + started.image.decoded.width);
        for (unsigned r = 0; r < chroma_rows; ++r) {
            cb_plane.insert(cb_plane.end(), cb[r], cb[r] + started.chroma.width);
            cr_plane.insert(cr_plane.end(), cr[r], cr[r] + started.chroma.width);
        }
    }

    // The planes as plain upsampling and libjpeg's colour conversion make them into RGB.
    PixelBuffer rgb() const {
        const Dimensions size = started.image.decoded;
        PixelBuffer pixels(std::size_t{size.width} * size.height * 3);
        for (std::uint32_t row = 0; row < size.height; ++row) {
            // Several rows can share one chroma row: with a step height of 2, rows 0 and 1 read
            // chroma row 0, and row 202 of a 203-row image reads row 101.
            const std::size_t chroma_row = std::size_t{row / started.chroma_step.height} * started.chroma.width;
            std::uint8_t* out = pixels.data() + std::size_t{row} * size.width * 3;
            // Writes luma and chroma as three bytes a pixel, repeating chroma sideways by
            // chroma_step.width; the next call turns those same bytes into RGB in place.
            detail::interleave_ycc_row(&y[std::size_t{row} * size.width], &cb_plane[chroma_row], &cr_plane[chroma_row],
                                       started.chroma_step.width, out, size.width);
            detail::ycc_to_rgb_row(out, size.width);
        }
        return pixels;
    }

    JpegPlanesStart started{};
    PixelBuffer y, cb_plane, cr_plane;
};

// Where the rows would be upsampled plainly, a sink taking the planes gets the file's own samples:
// repeated and converted they are the rows, byte for byte, in every chroma layout and DCT scale.
TEST(ShrinkOnLoad, PlanesRepeatedAndConvertedAreThePlainlyUpsampledRows) {
    // The odd width makes rounding count: 301 halves to 151 and quarters to 76, so 150 selects a
    // half and 76 a quarter.
    const Rgb8Image photo = photo_like_image(301, 203, 12, 9);
    struct PlanesCase {
        ChromaSubsampling sampling;
        bool progressive;
        std::uint64_t min_long_edge;  // full size, a half, a quarter
        // Luma pixels for each chroma sample after decoding. A 4:2:0 file stores chroma at half
        // size both ways, so beside half-size luma it needs no repeating and the step is 1x1; the
        // half-size 4:2:2 case still expects 2x1.
        Dimensions step;
    };
    const PlanesCase cases[] = {
        {ChromaSubsampling::S420, false, 301, {2, 2}}, {ChromaSubsampling::S420, true, 150, {1, 1}},
        {ChromaSubsampling::S420, false, 76, {1, 1}},  {ChromaSubsampling::S422, false, 301, {2, 1}},
        {ChromaSubsampling::S422, true, 150, {2, 1}},  {ChromaSubsampling::S444, false, 301, {1, 1}},
        {ChromaSubsampling::S444, false, 76, {1, 1}},
    };
    for (const PlanesCase& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.sampling)) + (c.progressive ? " progressive " : " baseline ") +
                     std::to_string(c.min_long_edge));
        const Bytes jpeg = encode_jpeg(photo, 90, {c.progressive, c.sampling}).value();
        CollectPlanes planes;
        ASSERT_TRUE(decode_jpeg_rows(jpeg, c.min_long_edge, planes));
        const DecodedImage rows = decode_jpeg_rgb_shrunk(jpeg, c.min_long_edge).value().image;
        EXPECT_EQ(planes.started.image.decoded.width, rows.width);
        EXPECT_EQ(planes.started.image.decoded.height, rows.height);
        EXPECT_EQ(planes.started.chroma_step.width, c.step.width);
        EXPECT_EQ(planes.started.chroma_step.height, c.step.height);
        // The plane must hold exactly the announced number of samples, so a row delivered twice or
        // left out shows up here, before rgb() indexes into it.
        EXPECT_EQ(planes.cb_plane.size(), std::size_t{planes.started.chroma.width} * planes.started.chroma.height);
        EXPECT_TRUE(planes.rgb() == rows.data);
    }
    // A decode smaller than min_long_edge upsamples its chroma smoothly: no planes are offered.
    CollectPlanes refused;
    // The image's longer edge is 301, below 400. With no planes offered and start returning false,
    // the decode fails and nothing is collected.
    EXPECT_FALSE(decode_jpeg_rows(encode_jpeg(photo, 90, {false, ChromaSubsampling::S420}).value(), 400, refused));
    EXPECT_TRUE(refused.y.empty());
}

TEST(ShrinkOnLoad, RowByRowFailsWhereTheWholeDecodeFails) {
    Bytes truncated = read_photo("landscape.jpg");
    truncated.resize(truncated.size() / 3);
    CollectRows rows;
    EXPECT_FALSE(decode_jpeg_rows(truncated, 100, rows));
    EXPECT_FALSE(decode_jpeg_rows(Bytes{0xFF, 0xD8, 0xFF}, 100, rows));

    // The photo is whole here and only the sink says no: false from start must end the decode
    // before any row is handed over.
    CollectRows refusing;
    refusing.refuse = true;
    EXPECT_FALSE(decode_jpeg_rows(read_photo("square.jpg"), 100, refusing));
    EXPECT_TRUE(refusing.pixels.empty());

    Bytes truncated_planes = encode_jpeg(photo_like_image(301, 203), 90, {false, ChromaSubsampling::S420}).value();
    truncated_planes.resize(truncated_planes.size() / 2);
    CollectPlanes planes;
    EXPECT_FALSE(decode_jpeg_rows(truncated_planes, 150, planes));
}

}  // namespace
}  // namespace pixmoor
