/*
 * Checks where a job's output goes: the folder and file name worked out from the input path, the
 * folders repeated below a destination, and the numbers given to jobs whose outputs would share
 * one path. Those tests compare text for made-up paths. The OutputDirCreation tests work on disk
 * inside a temporary folder, where eight threads create or open the same folder at once and where
 * a plain file blocks the way.
 */
#include "processing/output_naming.hpp"
#include "platform/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "support/temp_folder.hpp"

namespace pixmoor {
namespace {

// The input's parent joined with the folder name, as a job opens it.
Result<std::string> output_dir(std::string_view input_path, std::uint32_t size, OutputFormat format, bool format_only) {
    auto place = output_folder_place(input_path, size, format, format_only);
    // Passes the failure on unchanged, so a test can compare its text, as the one for "/" does
    // below.
    if (!place) return place.failure();
    return place->path();
}

TEST(OutputNaming, FoldersAndFileNames) {
    struct Case {
        const char* input;
        const char* format;
        std::uint32_t size;
        bool format_only;
        const char* folder;
        const char* file;
    };
    // The folder name takes the format's label and the size, or "fmt" when only the format
    // changes. "JPEG" and "jpg" both lead to JPEG_800px and the extension jpg. Only the last
    // extension is replaced, so my.holiday.photo.jpg keeps its inner dots, and .hidden counts as a
    // stem with no extension. An input already inside JPEG_1920px gets a second folder of that
    // name below it. The byte 0xFF is not valid UTF-8 and becomes U+FFFD in the file name.
    const Case cases[] = {
        {"/photos/trip/IMG_0001.jpg", "webp", 1920, false, "/photos/trip/WebP_1920px", "IMG_0001.webp"},
        {"/photos/trip/IMG_0001.jpg", "png", 0, true, "/photos/trip/PNG_fmt", "IMG_0001.png"},
        {"/p/photo.jpeg", "jpeg", 800, false, "/p/JPEG_800px", "photo.jpg"},
        {"/p/a.png", "JPEG", 800, false, "/p/JPEG_800px", "a.jpg"},
        {"/p/a.png", "jpg", 800, false, "/p/JPEG_800px", "a.jpg"},
        {"/p/a.png", "", 0, true, "/p/JPEG_fmt", "a.jpg"},
        {"/p/my.holiday.photo.jpg", "avif", 400, false, "/p/AVIF_400px", "my.holiday.photo.avif"},
        {"/p/.hidden", "png", 400, false, "/p/PNG_400px", ".hidden.png"},
        {"rel.jpg", "jpeg", 400, false, "JPEG_400px", "rel.jpg"},
        {"/p/JPEG_1920px/a.jpg", "jpeg", 1920, false, "/p/JPEG_1920px/JPEG_1920px", "a.jpg"},
        {"/p/bad\xff.jpg", "png", 400, false, "/p/PNG_400px", "bad\xEF\xBF\xBD.png"},
    };
    for (const Case& c : cases) {
        auto folder = output_dir(c.input, c.size, output_format_for(c.format), c.format_only);
        auto file = output_file_name(c.input, output_format_for(c.format));
        // Both results must hold a value before they are dereferenced below.
        ASSERT_TRUE(folder.ok() && file.ok()) << c.input;
        EXPECT_EQ(*folder, c.folder);
        EXPECT_EQ(*file, c.file);
    }
    EXPECT_EQ(output_dir("/", 800, OutputFormat::Jpeg, false).error(), "No parent dir");
    // "/p/.." does have a parent, /p, but its last part names no file, so the file name is what
    // fails.
    EXPECT_EQ(output_file_name("/p/..", OutputFormat::Jpeg).error(), "No file stem");
}

class OutputDirCreation : public ::testing::Test {
protected:
    // Must stay declared before root_, which refers into it: members are initialised in the order
    // of their declaration.
    TempFolder temp_;
    const std::filesystem::path& root_ = temp_.path();
};

TEST(OutputNaming, MirroredFoldersStartAtTheOutermostDroppedFolder) {
    struct Case {
        const char* input;
        std::vector<std::string> roots;
        std::vector<std::string> folders;
    };
    // With both /p/trip/day1 and /p/trip dropped, the outer one wins, and the result is trip, day1
    // rather than day1 alone. Roots match whole path parts, so /p/trip does not cover /p/tripod.
    // An input under none of the roots gives an empty list, which is a success and not an error.
    const Case cases[] = {
        {"/p/trip/day1/a.jpg", {"/p/trip"}, {"trip", "day1"}},
        {"/p/trip/a.jpg", {"/p/trip/"}, {"trip"}},
        {"/p//trip/./day1/a.jpg", {"/p/trip/day1", "/p/trip"}, {"trip", "day1"}},
        {"/p/tripod/a.jpg", {"/p/trip"}, {}},
        {"/q/a.jpg", {"/p"}, {}},
        {"/p/a.jpg", {"/", "/p/.."}, {}},  // roots that name no folder
    };
    for (const Case& c : cases) {
        const auto folders = mirrored_folders(c.input, c.roots);
        ASSERT_TRUE(folders) << c.input;
        EXPECT_EQ(*folders, c.folders) << c.input;
    }
    // The input starts with the root's text, but its ".." parts climb back out of it. Mirroring
    // them would write outside the destination, so the result is an error.
    EXPECT_EQ(mirrored_folders("/p/trip/../../etc/a.jpg", {"/p/trip"}).error(),
              "Output path of /p/trip/../../etc/a.jpg would leave the destination folder");
}

TEST(OutputNaming, LaterJobsOfOnePathAreNumberedInJobOrder) {
    OutputPlacement placement;
    placement.name_template = "{name}_{width}";
    BatchOutputs outputs;
    // Numbers are counted per finished path, so a.png is first at both 800 and 400. The a.tif job
    // would also write a_800 in /p and becomes 2, and /p/./a.webp becomes 3 because "." does not
    // make it another folder. The lookup uses the input path as it was claimed, and /q/a.png
    // starts again at 1.
    outputs.claim(placement, OutputFormat::Jpeg, false, "/p/a.png", {800, 400});
    outputs.claim(placement, OutputFormat::Jpeg, false, "/p/a.tif", {800});
    outputs.claim(placement, OutputFormat::Jpeg, false, "/p/./a.webp", {800});
    outputs.claim(placement, OutputFormat::Jpeg, false, "/q/a.png", {800});
    EXPECT_EQ(outputs.number_for("/p/a.png", 800), 1u);
    EXPECT_EQ(outputs.number_for("/p/a.png", 400), 1u);
    EXPECT_EQ(outputs.number_for("/p/a.tif", 800), 2u);
    EXPECT_EQ(outputs.number_for("/p/./a.webp", 800), 3u);
    EXPECT_EQ(outputs.number_for("/q/a.png", 800), 1u);
}

TEST_F(OutputDirCreation, CreatesAncestorsAndToleratesRaces) {
    const std::string target = (root_ / "a" / "b" / "JPEG_800px").string();
    std::vector<std::thread> threads;
    // Holds int and not bool, because vector<bool> packs its elements into shared words and
    // threads writing neighbouring ones would race.
    std::vector<int> failures(8, 0);
    for (int i = 0; i < 8; ++i) {
        // Takes i by value, since the loop changes it while the thread runs. A thread that finds a
        // folder already made by another must still report success.
        threads.emplace_back([&, i] { failures[i] = platform::create_folders(target).ok() ? 0 : 1; });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::count(failures.begin(), failures.end(), 1), 0);
    EXPECT_TRUE(std::filesystem::is_directory(target));
}

TEST_F(OutputDirCreation, OutputFolderOpenedByManyJobsAtOnce) {
    std::vector<std::thread> threads;
    std::vector<std::string> failures(8);
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            auto folder = platform::open_output_folder(root_.string(), "JPEG_800px");
            if (!folder) {
                failures[i] = folder.error();
                return;
            }
            // All eight threads write the same name, each with 100 bytes of its own value, so any
            // of them may be the last to land.
            auto written = platform::write_file_atomically(*folder, "a.jpg", Bytes(100, std::uint8_t(i)));
            if (!written) failures[i] = written.error();
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, std::vector<std::string>(8));
    EXPECT_EQ(std::filesystem::file_size(root_ / "JPEG_800px" / "a.jpg"), 100u);
    // One entry means that no writer left a temporary file beside the finished one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root_ / "JPEG_800px"), {}), 1);
}

TEST_F(OutputDirCreation, FileInTheWayIsTheSystemsError) {
    const std::string blocker = (root_ / "JPEG_800px").string();
    FILE* f = std::fopen(blocker.c_str(), "w");
    std::fclose(f);
    // An existing path is accepted only if it is a folder. Error 17 is EEXIST, for the file
    // standing where the folder should go, and 20 is ENOTDIR, for a file used as a parent.
    EXPECT_EQ(platform::create_folders(blocker).error(), "File exists (os error 17)");
    EXPECT_EQ(platform::create_folders(blocker + "/deeper").error(), "Not a directory (os error 20)");
    EXPECT_EQ(platform::open_output_folder(root_.string(), "JPEG_800px").error(), "File exists (os error 17)");
}

}  // namespace
}  // namespace pixmoor
