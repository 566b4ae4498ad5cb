/*
 * Runs open_folder against a shell script placed first on PATH as xdg-open, then checks
 * settings_path and cpu_core_count. Script and test meet through one record file: the script
 * leaves its arguments there and wait_for_record polls for it, since the script may still be
 * running when open_folder returns. PATH and the working folder belong to the whole process, so
 * the fixture saves both and puts them back after each test.
 */
#include "commands/open_folder.hpp"
#include "commands/settings_path.hpp"
#include "commands/system_info.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/temp_folder.hpp"

namespace pixmoor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Children of this process that have ended but were never waited for.
std::vector<std::string> defunct_children() {
    std::vector<std::string> found;
    const std::string self = std::to_string(::getpid());
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
        const std::string stat = read_file(entry.path() / "stat");
        // "pid (command) state ppid ...": the command may hold spaces and parentheses.
        const std::size_t close = stat.rfind(')');
        // Entries of /proc that are not processes, and processes gone since the listing, have no
        // readable stat; read_file gives an empty string for them and they are skipped.
        if (close == std::string::npos) continue;
        // From "41 (a) b) Z 7" this leaves " Z 7", so state becomes Z and parent 7.
        std::istringstream rest(stat.substr(close + 1));
        std::string state, parent;
        rest >> state >> parent;
        if (state == "Z" && parent == self) found.push_back(stat.substr(0, close + 1));
    }
    return found;
}

// A stand-in for xdg-open, first on PATH, that writes its arguments one per line to a record
// file once it has them all.
class OpenFolder : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(root_ / "bin");
        record_ = root_ / "record";
        const fs::path script = root_ / "bin" / "xdg-open";
        // The record appears by a rename within one folder, so polling for it never finds a
        // half-written file.
        std::ofstream(script) << "#!/bin/sh\n"
                              << "printf '%s\\n' \"$@\" > '" << record_.string() << ".part'\n"
                              << "mv '" << record_.string() << ".part' '" << record_.string() << "'\n";
        fs::permissions(script, fs::perms::owner_all);

        const char* path = std::getenv("PATH");
        old_path_ = path ? path : "";
        set_path((root_ / "bin").string() + ":" + old_path_);
    }
    void TearDown() override {
        set_path(old_path_);
        std::error_code ignored;
        // Leaves the temporary folder before temp_ is destroyed, which happens after TearDown.
        fs::current_path(old_cwd_, ignored);
    }

    static void set_path(const std::string& value) { ::setenv("PATH", value.c_str(), 1); }

    // The recorded arguments, or none when the stand-in did not run within a few seconds.
    std::optional<std::string> wait_for_record(std::chrono::milliseconds limit = 10s) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (fs::exists(record_)) return read_file(record_);
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

    // Must stay declared before root_, whose initialiser calls temp_.path(); members are
    // initialised in declaration order.
    TempFolder temp_;
    const fs::path root_ = temp_.path();
    fs::path record_;
    std::string old_path_;
    fs::path old_cwd_ = fs::current_path();
};

TEST_F(OpenFolder, PathArrivesAsExactlyOneArgument) {
    struct Case {
        const char* what;
        std::string name;
        bool folder;
        bool relative;
        std::string arrives;  // when not the path itself, nor (for a file) the root folder it lies in
    };
    const Case cases[] = {
        {"folder with spaces, quotes and $", "my \"odd\" 'folder' $HOME `x`", true, false, ""},
        // xdg-open would take it for an option and refuse it.
        {"relative folder starting with a dash", "-n --help", true, true, "./-n --help"},
        // A file is shown in its folder, not opened.
        {"image file", "photo 1.jpg", false, false, ""},
        {"relative image file", "photo 2.jpg", false, true, "."},
    };
    fs::current_path(root_);
    for (const Case& c : cases) {
        // Otherwise wait_for_record would at once return the record of the case before.
        fs::remove(record_);
        const fs::path target = root_ / c.name;
        if (c.folder) {
            fs::create_directory(target);
        } else {
            std::ofstream(target) << "x";
        }
        const std::string path = c.relative ? c.name : target.string();

        const Result<void> opened = open_folder(path);
        ASSERT_TRUE(opened.ok()) << c.what << ": " << opened.error();
        const std::string shown = c.folder ? path : root_.string();
        const std::string arrives = c.arrives.empty() ? shown : c.arrives;
        // The script writes a line for each argument, so a path split at its spaces would give
        // several lines instead of one. A file expects its folder: "photo 1.jpg" arrives as root_,
        // the relative "photo 2.jpg" as ".".
        EXPECT_EQ(wait_for_record(), arrives + "\n") << c.what;
    }
}

TEST_F(OpenFolder, LeavesNoZombieBehind) {
    const Result<void> opened = open_folder(root_.string());
    ASSERT_TRUE(opened.ok()) << opened.error();
    // The only child it waits for is gone the moment it returns; the file manager is not ours.
    EXPECT_EQ(defunct_children(), std::vector<std::string>{});
    ASSERT_TRUE(wait_for_record().has_value());
    // The record exists as soon as mv is done, while the script itself may still be ending; the
    // pause gives it time to finish before the second look.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(defunct_children(), std::vector<std::string>{});
}

TEST_F(OpenFolder, PathThatCannotBeReadStartsNothing) {
    const fs::path deleted = root_ / "deleted";
    fs::create_directory(deleted);
    fs::remove(deleted);
    for (const std::string& path : {deleted.string(), std::string(), (root_ / "missing/x").string()}) {
        const Result<void> opened = open_folder(path);
        EXPECT_TRUE(opened.ok()) << path << ": " << opened.error();
    }
    // When nothing starts, this waits out its whole limit, hence 300 ms and not the default 10 s.
    EXPECT_EQ(wait_for_record(300ms), std::nullopt);
}

TEST_F(OpenFolder, FailureToStartIsTheSystemsText) {
    const fs::path empty_bin = root_ / "empty-bin";
    fs::create_directory(empty_bin);
    const fs::path locked_bin = root_ / "locked-bin";
    fs::create_directory(locked_bin);
    std::ofstream(locked_bin / "xdg-open") << "#!/bin/sh\n";
    fs::permissions(locked_bin / "xdg-open", fs::perms::owner_read | fs::perms::owner_write);

    const std::pair<fs::path, const char*> cases[] = {
        {empty_bin, "No such file or directory (os error 2)"},
        {locked_bin, "Permission denied (os error 13)"},
    };
    for (const auto& [bin, text] : cases) {
        // Replaces PATH entirely, so an xdg-open installed on the system cannot be found in place
        // of the missing or non-executable one.
        set_path(bin.string());
        const Result<void> opened = open_folder(root_.string());
        ASSERT_FALSE(opened.ok()) << bin;
        EXPECT_EQ(opened.error(), text);
    }
}

TEST(SettingsPath, BesideTheRunningExecutable) {
    const fs::path executable = fs::read_symlink("/proc/self/exe");
    if (::access(executable.parent_path().c_str(), W_OK) != 0) GTEST_SKIP() << "the test binary's folder is read-only";
    const fs::path expected = executable.parent_path() / "settings.json";
    // A settings file may already lie beside the test binary, so the check is that its presence
    // does not change.
    const bool existed = fs::exists(expected);
    EXPECT_EQ(settings_path(), expected.string());
    EXPECT_EQ(fs::exists(expected), existed) << "naming the file must not create it";
}

TEST(SystemInfo, CpuCoreCountIsAtLeastOne) { EXPECT_GE(cpu_core_count(), 1u); }

}  // namespace
}  // namespace pixmoor
