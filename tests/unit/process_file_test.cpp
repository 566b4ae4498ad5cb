#include "processing/process_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "processing/decode/decode.hpp"
#include "processing/encoder/jpeg_encoder.hpp"
#include "processing/output_naming.hpp"
#include "support/output_pixels.hpp"
#include "support/psnr.hpp"
#include "support/temp_folder.hpp"

namespace pixmoor {
namespace {

Bytes read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string fixture_path(const std::string& name) {
    const char* dir = std::getenv("PIXMOOR_FIXTURE_DIR");
    return std::string(dir != nullptr ? dir : PIXMOOR_FIXTURE_DIR) + "/" + name;
}

std::string photo_path(const char* name) { return fixture_path(std::string("batch/photos/") + name); }

// The photo decoded whole and resampled straight to the size: what every route is held to.
Rgb8Image full_decode_route(const Bytes& photo, std::uint32_t size, ResampleFilter filter) {
    auto full = decode_jpeg_rgb(photo);
    EXPECT_TRUE(full);
    if (!full) return {};
    const Dimensions stored{full->width, full->height};
    return output_pixels({std::move(full).value(), stored}, Orientation::AsStored, size, filter).value();
}

struct Ended {
    std::uint32_t size;
    std::string error;  // empty for a written output
};

class ProcessFile : public ::testing::Test {
protected:
    // A copy of a photo fixture in the test's folder, since outputs go beside their input.
    std::string input(const char* name) {
        const std::string path = temp_.file(name);
        std::filesystem::copy_file(photo_path(name), path);
        return path;
    }

    // A copy of any fixture, under another name.
    std::string copy_of(const std::string& fixture, const std::string& name) {
        const std::string path = temp_.file(name);
        std::filesystem::copy_file(fixture_path(fixture), path);
        return path;
    }

    std::vector<Ended> run(const std::string& path, std::vector<std::uint32_t> sizes, int stop_after = -1) {
        std::vector<Ended> ended;
        const auto stop_asked = [&] { return stop_after >= 0 && static_cast<int>(ended.size()) >= stop_after; };
        const std::vector<OutputSize> long_edges(sizes.begin(), sizes.end());
        process_file(settings_, path, long_edges, stop_asked,
                     [&](const OutputSize& size, const Result<void>& result, std::uint64_t) {
                         ended.push_back({size.first, result ? std::string() : result.error()});
                     });
        return ended;
    }

    Rgb8Image written(const std::string& input_path, std::uint32_t size) {
        const std::string folder = temp_.file(output_folder_name(OutputFormat::Png, size, false));
        const std::string name = std::filesystem::path(input_path).stem().string() + ".png";
        auto decoded = decode_png(read_bytes(folder + "/" + name));
        EXPECT_TRUE(decoded) << size;
        if (!decoded) return {};
        const Dimensions stored{decoded->width, decoded->height};
        return upright_pixels({std::move(decoded).value(), stored}, Orientation::AsStored).value();
    }

    TempFolder temp_;
    JobSettings settings_ = [] {
        JobSettings settings;
        settings.encode.format = OutputFormat::Png;  // lossless: the pixels compared are the ones made
        settings.metadata = MetadataMode::None;
        return settings;
    }();
};

// The sizes of one file come from one decode, each resampled from the whole image or from a
// larger size already made: every one has the size a job of its own gives and stays within
// 40 dB of a resample of the full decode. With the photo's own size among them the whole image is
// decoded; without it several sizes are resized from the rows (or the YCbCr planes, for the sizes
// at least twice smaller than the photo) as they are decoded.
TEST_F(ProcessFile, EverySizeFromOneDecodeMatchesTheFullDecodeRoute) {
    const std::vector<std::uint32_t> whole_image_sizes = {600, 1200, 250, 500, 2400, 100};
    const std::vector<std::uint32_t> row_sizes = {250, 1000, 1200, 1100};
    for (const ResampleFilter filter : {ResampleFilter::Lanczos3, ResampleFilter::Bilinear}) {
        for (const auto& sizes : {whole_image_sizes, row_sizes}) {
            settings_.filter = filter;
            const std::string path = input("landscape.jpg");
            const std::vector<Ended> ended = run(path, sizes);

            std::vector<std::uint32_t> order;
            for (const Ended& e : ended) {
                EXPECT_EQ(e.error, "") << e.size;
                order.push_back(e.size);
            }
            std::vector<std::uint32_t> largest_first = sizes;
            std::sort(largest_first.begin(), largest_first.end(), std::greater<>());
            EXPECT_EQ(order, largest_first);

            const Bytes photo = read_bytes(path);
            for (const std::uint32_t size : sizes) {
                const Rgb8Image expected = full_decode_route(photo, size, filter);
                const Rgb8Image actual = written(path, size);
                ASSERT_EQ(actual.width, expected.width) << size;
                ASSERT_EQ(actual.height, expected.height) << size;
                const double decibels = psnr(actual, expected);
                EXPECT_GE(decibels, 40.0) << size;
                std::printf("one decode, %s, %u: PSNR %.1f dB\n",
                            filter == ResampleFilter::Lanczos3 ? "lanczos3" : "bilinear", size, decibels);
            }
            std::filesystem::remove(path);
        }
    }
}

// 4:2:0 JPEG outputs are written from planes resized at their own resolution, the smaller sizes
// from a larger one's planes: each decodes to what the full-decode route's RGB written as 4:2:0
// gives, within the differences of the two routes and two colour conversions (about 1 dB below
// the RGB route's own cascade of sizes; a misplaced or swapped chroma plane falls below 30 dB).
TEST_F(ProcessFile, Jpeg420OutputsFromPlanesMatchTheRgbRoute) {
    settings_.encode.format = OutputFormat::Jpeg;
    settings_.encode.quality = 95;
    settings_.encode.options.jpeg = {false, ChromaSubsampling::S420};
    const std::vector<std::uint32_t> sizes = {1000, 599, 250, 97};
    const std::string path = input("landscape.jpg");
    for (const Ended& e : run(path, sizes)) EXPECT_EQ(e.error, "") << e.size;

    const Bytes photo = read_bytes(path);
    for (const std::uint32_t size : sizes) {
        const Rgb8Image expected = full_decode_route(photo, size, ResampleFilter::Lanczos3);
        auto expected_file = encode_jpeg(expected, 95, settings_.encode.options.jpeg);
        ASSERT_TRUE(expected_file);
        const std::string folder = temp_.file(output_folder_name(OutputFormat::Jpeg, size, false));
        auto actual = decode_jpeg_rgb(read_bytes(folder + "/landscape.jpg"));
        auto wanted = decode_jpeg_rgb(*expected_file);
        ASSERT_TRUE(actual && wanted) << size;
        ASSERT_EQ(actual->width, wanted->width) << size;
        ASSERT_EQ(actual->height, wanted->height) << size;
        const Dimensions out{actual->width, actual->height};
        const double decibels = psnr(upright_pixels({std::move(actual).value(), out}, Orientation::AsStored).value(),
                                     upright_pixels({std::move(wanted).value(), out}, Orientation::AsStored).value());
        EXPECT_GE(decibels, 36.0) << size;
        std::printf("4:2:0 planes, %u: PSNR %.1f dB against the RGB route\n", size, decibels);
    }
}

// A smaller size made from a larger output's pixels is made from them even when that output fails
// after they were made (its folder cannot be made): the file streamed from the decoder has no
// whole image to fall back on, and its pixels are the ones the plan counted on.
TEST_F(ProcessFile, ASizeMadeFromAFailedOutputsPixelsStillGetsThem) {
    const std::string path = input("landscape.jpg");
    for (const Ended& e : run(path, {1000, 250})) ASSERT_EQ(e.error, "") << e.size;
    const Rgb8Image expected = written(path, 250);
    std::filesystem::remove_all(temp_.file("PNG_1000px"));
    std::filesystem::remove_all(temp_.file("PNG_250px"));
    std::ofstream(temp_.file("PNG_1000px")) << "a file where the folder would go";

    const std::vector<Ended> ended = run(path, {1000, 250});
    ASSERT_EQ(ended.size(), 2u);
    EXPECT_NE(ended[0].error, "");
    EXPECT_EQ(ended[1].error, "");
    const Rgb8Image actual = written(path, 250);
    EXPECT_TRUE(actual.pixels == expected.pixels);
}

TEST_F(ProcessFile, AStopBetweenOutputsLeavesTheRestUnstartedAndUnreported) {
    const std::string path = input("square.jpg");
    const std::vector<Ended> ended = run(path, {200, 400, 100}, 1);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].size, 400u);
    EXPECT_TRUE(std::filesystem::exists(temp_.file("PNG_400px/square.png")));
    EXPECT_FALSE(std::filesystem::exists(temp_.file("PNG_200px")));
    EXPECT_TRUE(run(path, {200}, 0).empty()) << "a stop before the decode starts nothing";
}

// A stop asked while the file decodes ends the decode there: libjpeg asks between the row groups
// of a streamed JPEG and between the block rows of each scan of a progressive one. Nothing of the
// file is reported, and its plan was not carried out.
TEST_F(ProcessFile, AStopDuringTheDecodeEndsIt) {
    struct Case {
        const char* fixture;
        std::uint32_t size;  // 0: format-only, decoded whole by libjpeg
    };
    for (const Case c : {Case{"batch/photos/landscape.jpg", 800}, Case{"decode/jpeg_progressive.jpg", 0}}) {
        SCOPED_TRACE(c.fixture);
        settings_.format_only = c.size == 0;
        const std::string path = copy_of(c.fixture, "stopped.jpg");
        const std::vector<OutputSize> sizes{c.size};
        int asked = 0;
        // The job's own look before the file is read finds no stop; every later one does.
        const JobFindings findings = process_file(
            settings_, path, sizes, [&] { return ++asked > 1; },
            [&](const OutputSize& size, const Result<void>&, std::uint64_t) {
                ADD_FAILURE() << "reported " << size_label(size);
            });
        EXPECT_GT(asked, 1);
        EXPECT_FALSE(findings.plan.decoded_by) << plan_text(findings.plan);
        std::filesystem::remove(path);
    }
}

// A JPEG may have at most 100 scans, as libjpeg-turbo advises for files from anywhere: one more
// fails every size with its text, streamed or decoded whole, and no other decoder tries it again.
TEST_F(ProcessFile, AJpegOfMoreThanAHundredScansIsRefused) {
    for (const bool format_only : {false, true}) {
        SCOPED_TRACE(format_only ? "format-only" : "resized");
        settings_.format_only = format_only;
        const std::vector<std::uint32_t> sizes = format_only ? std::vector<std::uint32_t>{0} : std::vector{40u, 20u};
        for (const Ended& e : run(copy_of("decode/jpeg_scans_100.jpg", "scans_100.jpg"), sizes)) {
            EXPECT_EQ(e.error, "") << e.size;
        }
        const std::vector<Ended> refused = run(copy_of("decode/jpeg_scans_101.jpg", "scans_101.jpg"), sizes);
        ASSERT_EQ(refused.size(), sizes.size());
        for (const Ended& e : refused) EXPECT_EQ(e.error, "JPEG decode: the file has more than 100 scans") << e.size;
        std::filesystem::remove(temp_.file("scans_100.jpg"));
        std::filesystem::remove(temp_.file("scans_101.jpg"));
    }
}

// What a file holds decides how it is read, not its name: a JPEG named as another format is
// turned upright by its EXIF orientation and converted from its colour profile, as under .jpg.
TEST_F(ProcessFile, AJpegUnderAnotherNameIsReadAsTheJpegItIs) {
    for (const char* fixture : {"exif/orient_6.jpg", "colour/adobe_rgb.jpg"}) {
        SCOPED_TRACE(fixture);
        const std::string named_jpeg = copy_of(fixture, "named_jpeg.jpg");
        for (const Ended& e : run(named_jpeg, {40})) ASSERT_EQ(e.error, "");
        const Rgb8Image expected = written(named_jpeg, 40);
        for (const char* name : {"named_png.png", "named_avif.avif", "named_heic.heic"}) {
            SCOPED_TRACE(name);
            const std::string path = copy_of(fixture, name);
            for (const Ended& e : run(path, {40})) ASSERT_EQ(e.error, "");
            const Rgb8Image actual = written(path, 40);
            ASSERT_EQ(actual.width, expected.width);
            ASSERT_EQ(actual.height, expected.height);
            EXPECT_TRUE(actual.pixels == expected.pixels);
            std::filesystem::remove(path);
        }
        std::filesystem::remove_all(temp_.file("PNG_40px"));
        std::filesystem::remove(named_jpeg);
    }
}

TEST_F(ProcessFile, AFailedDecodeFailsEverySizeWithItsText) {
    const std::string path = temp_.file("broken.jpg");
    std::ofstream(path, std::ios::binary) << "not an image at all";
    const std::vector<Ended> ended = run(path, {800, 400, 800});
    ASSERT_EQ(ended.size(), 3u);
    for (const Ended& e : ended) EXPECT_EQ(e.error, "The image format could not be determined");
    EXPECT_FALSE(std::filesystem::exists(temp_.file("PNG_800px")));
}

}  // namespace
}  // namespace pixmoor
