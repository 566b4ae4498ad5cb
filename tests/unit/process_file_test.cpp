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

std::string photo_path(const char* name) {
    const char* dir = std::getenv("PIXMOOR_FIXTURE_DIR");
    return std::string(dir != nullptr ? dir : PIXMOOR_FIXTURE_DIR) + "/batch/photos/" + name;
}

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

    std::vector<Ended> run(const std::string& path, std::vector<std::uint32_t> sizes, int stop_after = -1) {
        std::vector<Ended> ended;
        const auto stop_asked = [&] { return stop_after >= 0 && static_cast<int>(ended.size()) >= stop_after; };
        process_file(settings_, path, sizes, stop_asked,
                     [&](std::uint32_t size, const Result<void>& result, std::uint64_t) {
                         ended.push_back({size, result ? std::string() : result.error()});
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
