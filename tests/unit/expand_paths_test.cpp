/*
 * Checks how expand_paths turns dropped files and folders into one sorted list of image paths, and
 * which folder names is_output_folder_name makes it pass over. The fixture gives its tests a
 * temporary tree: two helpers create entries in it and return their paths, and a third only spells
 * a path. A test builds its tree, expands some of its paths, then compares the list and, where it
 * matters, the counts of what was left out. The created files hold one byte, so names decide here,
 * not contents.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "commands/expand_paths.hpp"
#include "processing/decode/decode.hpp"
#include "processing/output_naming.hpp"
#include "support/temp_folder.hpp"

namespace pixmoor {
namespace {

namespace fs = std::filesystem;
using Files = std::vector<std::string>;

// HEIC and HEIF files are listed where libheif decodes HEVC, and otherwise counted and left out.
// This file runs in two programs: pixmoor_unit_tests, with the libheif found here, and
// pixmoor_heic_fallback_tests, whose HEVC check answers no.
void expect_found(const ExpandResult& result, Files images, const Files& heic, const char* what = "") {
    // One expectation serves both programs. With images a.jpg and heic b.HEIC, the result must
    // list both and count 0 where HEVC decodes, or list a.jpg alone and count 1.
    if (heif_decodes_hevc()) {
        images.insert(images.end(), heic.begin(), heic.end());
        // The result is one list in byte order, so the appended names have to be merged in.
        // std::string compares its characters as unsigned bytes, which is that same order.
        std::ranges::sort(images);
    }
    EXPECT_EQ(result.files, images) << what;
    EXPECT_EQ(result.heic_count, heif_decodes_hevc() ? 0u : heic.size()) << what;
}

// A name fits when it ends in _fmt, or in px after digits that start the name or follow an
// underscore. So holiday_2024px fits, while a1920px fails on the letter before its digits and
// JPEG_19x20px on the x before 20. Case matters.
TEST(OutputFolderName, SkipsWhatTheResizerNamesAndNothingElse) {
    const std::pair<const char*, bool> cases[] = {
        {"JPEG_1920px", true},
        {"WebP_800px", true},
        {"PNG_fmt", true},
        {"1920px", true},
        {"holiday_2024px", true},
        {"my_fmt", true},
        {"_fmt", true},
        {"a_b_0px", true},
        {"px", false},
        {"_px", false},
        {"JPEG_px", false},
        {"a1920px", false},
        {"JPEG_1920PX", false},
        {"fmt", false},
        {"1920px old", false},
        {"JPEG_FMT", false},
        {"JPEG_1920", false},
        {"JPEG_19x20px", false},
        {"JPEG-1920px", false},
        {"", false},
    };
    for (const auto& [name, skipped] : cases) EXPECT_EQ(is_output_folder_name(name), skipped) << name;
}

class ExpandPaths : public ::testing::Test {
protected:
    // Creates the file (and its folders) under the root; returns its full path.
    std::string file(const std::string& relative) {
        const fs::path path = fs::path(root_) / relative;
        // An ofstream creates no folders: without this line the write would fail silently and the
        // test would look for a file that is not there.
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
        return path.string();
    }
    std::string folder(const std::string& relative) {
        const fs::path path = fs::path(root_) / relative;
        fs::create_directories(path);
        return path.string();
    }
    // Plain concatenation keeps doubled and trailing separators as written and never touches the
    // disk, so it can also name paths that do not exist.
    std::string at(const std::string& relative) const { return root_ + "/" + relative; }

    // Must stay above root_: members are initialized in declaration order, and root_ reads this
    // folder's path.
    TempFolder temp_;
    const std::string root_ = temp_.path().string();
};

TEST_F(ExpandPaths, ListsOneLevelSkipsOutputFoldersAndFindsHeic) {
    file("drop/a.jpg");
    file("drop/b.HEIC");
    file("drop/c.txt");
    file("drop/sub/d.jpg");
    file("drop/sub/e.heic");
    file("drop/JPEG_1920px/a.jpg");
    file("drop/JPEG_1920px/f.heic");

    // Neither e.heic nor f.heic may show up in the count: sub is not entered without the recursive
    // option, and JPEG_1920px is passed over.
    expect_found(expand_paths({at("drop")}), {at("drop/a.jpg")}, {at("drop/b.HEIC")});
}

TEST_F(ExpandPaths, OutputFoldersDroppedThemselves) {
    const std::string output = folder("JPEG_1920px");
    file("JPEG_1920px/a.jpg");
    file("JPEG_1920px/b.heic");
    file("holiday_2024px/beach.jpg");
    file("my_fmt/x.png");

    struct Case {
        const char* what;
        Files paths;
        Files files;
    };
    // std::filesystem gives an empty filename for a path ending in a separator, and a dot for one
    // ending in "/.", so the folder's name has to be found past such endings. The rule keeps a
    // folder from being entered, not a file inside it from being dropped by name.
    const Case cases[] = {
        {"output folder", {output}, {}},
        {"output folder with a trailing separator", {output + "/"}, {}},
        {"user folder that fits the rule", {at("holiday_2024px")}, {}},
        {"file inside an output folder", {at("JPEG_1920px/a.jpg")}, {at("JPEG_1920px/a.jpg")}},
        {"output folder with a trailing dot", {output + "/."}, {}},
    };
    for (const Case& c : cases) {
        const ExpandResult result = expand_paths(c.paths);
        EXPECT_EQ(result.files, c.files) << c.what;
        EXPECT_EQ(result.heic_count, 0u) << c.what;
    }
    EXPECT_EQ(expand_paths({at("my_fmt")}).files, Files{});
}

// Only what follows the last dot counts, so x.gif.jpg is in and x.jpg.bak is out. A name whose
// only dot comes first, like .jpg, has no extension.
TEST_F(ExpandPaths, ClassifiesByLastExtensionIgnoringCase) {
    for (const char* name :
         {"p.jpg", "p.JPEG", "p.Png", "p.tif", "p.TIFF", "p.webp", "p.AVIF", ".hidden.jpg", "x.gif.jpg", "h.heic",
          "h.HEIF", "h.Hif", "x.jpg.bak", ".jpg", "noext", "trailing.", "v.mp4"}) {
        file(std::string("drop/") + name);
    }
    // A fitting name is not enough: these are folders, so they must be neither listed nor counted.
    folder("drop/folder.jpg");
    folder("drop/folder.heic");

    expect_found(expand_paths({at("drop")}),
                 {at("drop/.hidden.jpg"), at("drop/p.AVIF"), at("drop/p.JPEG"), at("drop/p.Png"), at("drop/p.TIFF"),
                  at("drop/p.jpg"), at("drop/p.tif"), at("drop/p.webp"), at("drop/x.gif.jpg")},
                 {at("drop/h.HEIF"), at("drop/h.Hif"), at("drop/h.heic")});

    // Dropped one by one the same rule holds, for a top-level HEIC file too.
    expect_found(expand_paths({at("drop/h.heic"), at("drop/p.Png"), at("drop/x.jpg.bak"), at("drop/.jpg")}),
                 {at("drop/p.Png")}, {at("drop/h.heic")}, "top level");
}

TEST_F(ExpandPaths, SortsByBytesAcrossDropsAndListsEachFileOnce) {
    file("one/IMG_2.JPG");
    file("one/img_1.jpg");
    file("one/z.jpg");
    file("one/\xC3\xA9t\xC3\xA9.jpg");  // "été.jpg": a multi-byte name sorts after every ASCII one
    file("two/a.png");

    struct Case {
        const char* what;
        Files paths;
        Files files;
    };
    // Duplicates are recognized by the file they lead to, not by spelling. The path with the
    // doubled separator and the one found through the folder are one file, listed as it was first
    // received.
    const Case cases[] = {
        {"ordinal order within a folder",
         {at("one")},
         {at("one/IMG_2.JPG"), at("one/img_1.jpg"), at("one/z.jpg"), at("one/\xC3\xA9t\xC3\xA9.jpg")}},
        {"two folders sorted as one list",
         {at("two"), at("one/z.jpg"), at("one/IMG_2.JPG")},
         {at("one/IMG_2.JPG"), at("one/z.jpg"), at("two/a.png")}},
        {"same file twice", {at("one/z.jpg"), at("two/a.png"), at("one/z.jpg")}, {at("one/z.jpg"), at("two/a.png")}},
        {"file together with its folder", {at("two/a.png"), at("two")}, {at("two/a.png")}},
        {"the first of its spellings", {root_ + "//two/a.png", at("two/"), at("two")}, {root_ + "//two/a.png"}},
    };
    for (const Case& c : cases) EXPECT_EQ(expand_paths(c.paths).files, c.files) << c.what;
}

TEST_F(ExpandPaths, KeepsTopLevelPathsAsReceivedAndJoinsFoundOnes) {
    file("drop/a.jpg");
    struct Case {
        const char* what;
        std::string path;
        std::string listed;
    };
    const Case cases[] = {
        {"top-level file with a doubled separator", root_ + "/drop//a.jpg", root_ + "/drop//a.jpg"},
        {"top-level file through a dot", root_ + "/drop/./a.jpg", root_ + "/drop/./a.jpg"},
        {"folder with a trailing separator", root_ + "/drop/", root_ + "/drop/a.jpg"},
        {"folder with a doubled separator inside", root_ + "//drop", root_ + "//drop/a.jpg"},
    };
    for (const Case& c : cases) EXPECT_EQ(expand_paths({c.path}).files, Files{c.listed}) << c.what;
}

TEST_F(ExpandPaths, AbsentPathsChangeNothing) {
    file("drop/a.jpg");
    const std::string gone = folder("gone");
    fs::remove(gone);

    // The paths are absent in different ways: never created, removed, below a file used as a
    // folder, and empty. None may raise an error or hide the real file at the end.
    const ExpandResult result = expand_paths({at("missing.jpg"), gone, at("drop/a.jpg/b.jpg"), "", at("drop/a.jpg")});
    EXPECT_EQ(result.files, Files{at("drop/a.jpg")});
    EXPECT_EQ(result.heic_count, 0u);

    const ExpandResult empty = expand_paths({});
    EXPECT_TRUE(empty.files.empty());
    EXPECT_EQ(empty.heic_count, 0u);
}

TEST_F(ExpandPaths, FollowsLinksToFoldersAndFiles) {
    file("real/a.jpg");
    file("real/b.heic");
    file("elsewhere/target.jpg");
    folder("drop");
    fs::create_directory_symlink(at("real"), at("linked"));
    fs::create_symlink(at("elsewhere/target.jpg"), at("drop/link.jpg"));
    fs::create_symlink(at("elsewhere/missing.jpg"), at("drop/dangling.jpg"));
    // Of the three links in drop, all with image names, only the one leading to a regular file may
    // be listed.
    fs::create_directory_symlink(at("real"), at("drop/folder_link.jpg"));
    fs::create_directory_symlink(at("real"), at("JPEG_800px"));

    expect_found(expand_paths({at("linked")}), {at("linked/a.jpg")}, {at("linked/b.heic")});

    EXPECT_EQ(expand_paths({at("drop")}).files, Files{at("drop/link.jpg")});
    EXPECT_EQ(expand_paths({at("drop/link.jpg"), at("drop/dangling.jpg")}).files, Files{at("drop/link.jpg")});
    // The link's own name decides, not its target's.
    const ExpandResult output_link = expand_paths({at("JPEG_800px")});
    EXPECT_TRUE(output_link.files.empty());
    EXPECT_EQ(output_link.heic_count, 0u);
}

// The limit is inclusive: the three files pass at 3, and at 2 the caller gets an error instead of
// a shortened list.
TEST_F(ExpandPaths, TooManyFilesRefuseTheWholeExpansionWithItsText) {
    for (const char* name : {"drop/a.jpg", "drop/deep/b.jpg", "drop/deep/c.jpg"}) file(name);
    const auto at_most = [&](std::size_t max_files, bool recursive) {
        return expand_paths({at("drop")}, ExpandOptions{.recursive = recursive, .max_files = max_files});
    };
    EXPECT_EQ(at_most(3, true)->files.size(), 3u);
    EXPECT_EQ(at_most(1, false)->files.size(), 1u);
    EXPECT_EQ(at_most(2, true).error(), "画像が多すぎます: 2件を超えるファイルは一度に扱えません");
    EXPECT_EQ(too_many_files_text(100'000), "画像が多すぎます: 100000件を超えるファイルは一度に扱えません");
}

TEST_F(ExpandPaths, UnreadableFolderIsSkippedSilently) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    file("locked/a.jpg");
    file("open/b.jpg");
    fs::permissions(at("locked"), fs::perms::none);
    const ExpandResult result = expand_paths({at("locked"), at("open")});
    // Restored before the check, because deleting locked/a.jpg with the temporary tree needs
    // permissions on its folder.
    fs::permissions(at("locked"), fs::perms::owner_all);
    EXPECT_EQ(result.files, Files{at("open/b.jpg")});
}

TEST_F(ExpandPaths, NamesThatAreNotUtf8) {
    file("drop/\xFF\xFEphoto.jpg");
    file("drop/photo.\xFF");
    file("drop/clip.h\xE9ic");
    file("\xFF_fmt/inside.png");

    // Listed with replacement characters, such a name would name no file: it is counted instead.
    file("drop/plain.jpg");
    const ExpandResult result = expand_paths({at("drop")});
    EXPECT_EQ(result.files, Files{at("drop/plain.jpg")});
    EXPECT_EQ(result.heic_count, 0u);
    // Only the photo.jpg name counts. The other two bad names have their stray byte in the
    // extension, so they are no images to begin with.
    EXPECT_EQ(result.invalid_name_count, 1u);

    // A folder name that is not UTF-8 is never an output folder's: its files are looked at.
    const ExpandResult inside = expand_paths({at("\xFF_fmt")});
    EXPECT_EQ(inside.files, Files{});
    // The name inside.png is plain ASCII, but the folder's byte makes its full path invalid UTF-8.
    EXPECT_EQ(inside.invalid_name_count, 1u);
}

}  // namespace
}  // namespace pixmoor
