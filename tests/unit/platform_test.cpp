/*
 * Exercises the layer over the operating system: processor count, libraries loaded at run time,
 * page mapping, the program's own path, the settings folder and file system queries. It runs
 * against the real system, with temporary folders for files and ScopedEnv for environment
 * variables. Several expectations are Linux ones, such as the loader's message and /dev/null.
 */
#include "platform/platform.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/memory.hpp"
#include "platform/shared_library.hpp"
#include "support/temp_folder.hpp"

namespace pixmoor::platform {
namespace {

namespace fs = std::filesystem;

// Sets or unsets one environment variable for the length of a scope.
class ScopedEnv {
public:
    // A null value unsets the variable. The name is kept as a pointer, so it must outlive this
    // object, as a string literal does.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // Copies the old text before the change, because setenv and unsetenv may invalidate what
        // getenv returned.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    // Unsets the variable if it was not there before, so later tests see the environment as it
    // was.
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    // A copy would restore the variable a second time, perhaps over a newer value.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    // Empty when the variable was unset, which differs from set to an empty text.
    std::optional<std::string> old_;
};

TEST(Platform, ProcessorCountShownIsNeverZero) {
    const std::pair<unsigned, unsigned> cases[] = {{0, 1}, {1, 1}, {2, 2}, {16, 16}};
    for (const auto& [reported, shown] : cases) EXPECT_EQ(at_least_one_processor(reported), shown) << reported;
}

TEST(Platform, LateLibraryThatCannotBeOpenedFailsWithTheLoadersTextEveryTime) {
    LateLibrary absent("libpixmoor-absent.so.0");
    // Tries twice because the loader's error text is cleared once it has been read, and a second
    // load must still return the full message. Looking up a symbol after a failed load gives null.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Result<void> loaded = absent.load();
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error(), "libpixmoor-absent.so.0: cannot open shared object file: No such file or directory");
        EXPECT_EQ(absent.symbol("anything"), nullptr);
    }
    LateLibrary maths("libm.so.6");
    ASSERT_TRUE(maths.load());
    EXPECT_NE(maths.symbol("cos"), nullptr);
    EXPECT_EQ(maths.symbol("pixmoor_no_such_function"), nullptr);
}

TEST(Platform, MappingPagesAheadKeepsWhatTheyHold) {
    // Written pages, pages never touched, and a range that starts and ends inside a page.
    constexpr std::size_t kBytes = std::size_t{3} << 20;
    auto* block = static_cast<std::uint8_t*>(std::malloc(kBytes));
    ASSERT_NE(block, nullptr);
    // The pattern is seldom zero, so a page replaced by a fresh one filled with zeros would show
    // in the count. Only the first half is written here, which leaves the second half untouched
    // for the call below.
    for (std::size_t i = 0; i < kBytes / 2; ++i) block[i] = static_cast<std::uint8_t>(i * 7 + 1);
    map_pages_now(block + 100, kBytes - 200);
    // Writes the second half only after its pages were mapped ahead, then maps the whole block
    // again to check that pages already in use are left alone.
    for (std::size_t i = kBytes / 2; i < kBytes; ++i) block[i] = static_cast<std::uint8_t>(i * 7 + 1);
    map_pages_now(block, kBytes);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < kBytes; ++i) wrong += block[i] != static_cast<std::uint8_t>(i * 7 + 1);
    std::free(block);
    EXPECT_EQ(wrong, 0U);
}

TEST(Platform, ExecutablePathNamesThisProgram) {
    const auto path = executable_path();
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(fs::path(*path).is_absolute()) << *path;
    // Tied to the name of the test program: renaming that target means changing this too.
    EXPECT_EQ(fs::path(*path).filename(), "pixmoor_unit_tests");
    EXPECT_TRUE(fs::is_regular_file(*path)) << *path;
}

// "." and doubled separators go; ".." stays, since behind a symbolic link it leads elsewhere than
// the text says.
TEST(Platform, AbsolutePathKeepsWhatTheFileSystemResolves) {
    // Relative paths are completed with the current folder, so the expected texts are built from
    // it at run time.
    const std::string here = fs::current_path().string();
    const struct {
        std::string given;
        std::string expected;
    } cases[] = {
        {"", ""},
        {"photo.jpg", here + "/photo.jpg"},
        {"./a//b/./photo.jpg", here + "/a/b/photo.jpg"},
        {"link/../photo.jpg", here + "/link/../photo.jpg"},
        {"folder/", here + "/folder"},
        {"/x/./y//z", "/x/y/z"},
        {"/", "/"},
    };
    for (const auto& c : cases) EXPECT_EQ(absolute_path(c.given), c.expected) << c.given;
}

TEST(Platform, UserSettingsFolderFollowsXdgConfigHome) {
    struct Case {
        const char* config_home;  // nullptr: unset
        const char* home;
        std::optional<std::string> folder;
    };
    // XDG_CONFIG_HOME wins over HOME, whose .config folder is the fallback. A trailing slash does
    // not lead to a doubled one, and with both variables unset there is no folder to return.
    const Case cases[] = {
        {"/srv/config", "/home/ann", "/srv/config/pixmoor"},
        {"/srv/config/", "/home/ann", "/srv/config/pixmoor"},
        {"", "/home/ann", "/home/ann/.config/pixmoor"},
        {nullptr, "/home/ann/", "/home/ann/.config/pixmoor"},
        {nullptr, "", std::nullopt},
        {nullptr, nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        // Both guards end with the loop body, so each case starts from the original environment.
        const ScopedEnv config_home("XDG_CONFIG_HOME", c.config_home);
        const ScopedEnv home("HOME", c.home);
        EXPECT_EQ(user_settings_folder(), c.folder)
            << (c.config_home ? c.config_home : "(unset)") << " " << (c.home ? c.home : "(unset)");
    }
}

class PlatformFiles : public ::testing::Test {
protected:
    std::string at(const std::string& relative) const { return root_ + "/" + relative; }

    // Must come before root_, which is initialised from its path.
    TempFolder temp_;
    const std::string root_ = temp_.path().string();
};

TEST_F(PlatformFiles, PathKindFollowsLinks) {
    fs::create_directory(at("folder"));
    std::ofstream(at("file")) << "x";
    fs::create_directory_symlink(at("folder"), at("folder_link"));
    fs::create_symlink(at("file"), at("file_link"));
    fs::create_symlink(at("nowhere"), at("dangling"));
    // A link to itself, which can never be resolved.
    fs::create_symlink(at("loop"), at("loop"));

    // Links are followed to what they name. A dangling link, a loop and a path leading through a
    // regular file count as Absent, like a missing one, and a device is Other.
    const std::pair<std::string, PathKind> cases[] = {
        {at("folder"), PathKind::Folder},
        {at("folder_link"), PathKind::Folder},
        {at("file"), PathKind::RegularFile},
        {at("file_link"), PathKind::RegularFile},
        {at("dangling"), PathKind::Absent},
        {at("loop"), PathKind::Absent},
        {at("nowhere"), PathKind::Absent},
        {at("file/inside"), PathKind::Absent},
        {"", PathKind::Absent},
        {"/dev/null", PathKind::Other},
    };
    for (const auto& [path, kind] : cases) EXPECT_EQ(path_kind(path), kind) << path;
}

TEST_F(PlatformFiles, FolderEntryNamesIncludeHiddenOnes) {
    fs::create_directory(at("list"));
    // The last name is not valid UTF-8 and must come back byte for byte.
    for (const char* name : {".hidden", "plain", "sub", "\xFF raw"}) std::ofstream(at("list/") + name) << "x";

    auto names = folder_entry_names(at("list"));
    ASSERT_TRUE(names.has_value());
    // A folder is listed in no fixed order, so the names are sorted first. The byte 0xFF compares
    // as unsigned and goes last. "." and ".." are not among them.
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, (std::vector<std::string>{".hidden", "plain", "sub", "\xFF raw"}));

    fs::create_directory(at("empty"));
    // An empty folder gives an empty list, while a missing path or a regular file gives no list,
    // so callers can tell them apart.
    EXPECT_EQ(folder_entry_names(at("empty")), std::vector<std::string>{});
    EXPECT_EQ(folder_entry_names(at("missing")), std::nullopt);
    EXPECT_EQ(folder_entry_names(at("list/plain")), std::nullopt);
}

}  // namespace
}  // namespace pixmoor::platform
