#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "base/os_error.hpp"
#include "base/path_text.hpp"
#include "platform/platform.hpp"

extern char** environ;

namespace pixmoor::platform {
namespace {

constexpr const char* kFileManager = "xdg-open";

std::optional<std::string> non_empty_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

// Owns a posix_spawnattr_t for the length of one start.
class SpawnAttributes {
public:
    SpawnAttributes() {
        ::posix_spawnattr_init(&attr_);
        // The new program starts with a clean signal state whatever this process (GTK, the
        // worker pool) has blocked or ignored.
        sigset_t none;
        sigset_t all;
        ::sigemptyset(&none);
        ::sigfillset(&all);
        ::posix_spawnattr_setsigmask(&attr_, &none);
        ::posix_spawnattr_setsigdefault(&attr_, &all);
        ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attr_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    const posix_spawnattr_t* get() const { return &attr_; }

private:
    posix_spawnattr_t attr_;
};

// Owns a posix_spawn_file_actions_t for the length of one start.
class SpawnFileActions {
public:
    SpawnFileActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~SpawnFileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;

    const posix_spawn_file_actions_t* get() const { return &actions_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

void close_quietly(int fd) {
    if (fd >= 0) ::close(fd);
}

// The file manager, and whatever it starts, must hold none of this process's descriptors: a
// caller reading our standard output through a pipe would otherwise wait until the file
// manager's window closes. Its standard streams go to the null device, everything else is shut.
void detach_descriptors(SpawnFileActions& actions) {
    ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_adddup2(actions.get(), STDOUT_FILENO, STDERR_FILENO);
    ::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
}

// The system reads a path up to its first NUL byte, so a path holding one would name another file.
bool names_no_file(const std::string& path) { return path.find('\0') != std::string::npos; }

}  // namespace

unsigned processor_count() {
    const long reported = ::sysconf(_SC_NPROCESSORS_ONLN);
    return reported > 0 ? static_cast<unsigned>(reported) : 0;
}

std::optional<std::string> executable_path() {
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return std::nullopt;
        // A result that fills the buffer may have been cut short.
        if (static_cast<std::size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(length));
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool folder_is_writable(const std::string& folder) { return ::access(folder.c_str(), W_OK) == 0; }

std::optional<std::string> user_settings_folder() {
    if (auto config_home = non_empty_env("XDG_CONFIG_HOME")) return path_join(*config_home, "pixmoor");
    if (auto home = non_empty_env("HOME")) return path_join(path_join(*home, ".config"), "pixmoor");
    return std::nullopt;
}

// The file manager must outlive nothing and be reaped by no one here: an intermediate child
// starts it and exits at once, so it is adopted by init, and the intermediate child is the only
// process waited for. Waiting for that one pid leaves every other child of this process (GLib's
// own, for one) alone, and no thread stays behind. The intermediate child reports the start's
// outcome through a close-on-exec pipe before it exits.
Result<void> start_file_manager(const std::string& path) {
    // Everything the children use is made here: after fork() in a process with other threads
    // only async-signal-safe calls are allowed before the exec.
    std::string program = kFileManager;
    // Only a relative path can start with "-"; xdg-open would take it for an option.
    std::string argument = path.starts_with('-') ? "./" + path : path;
    char* const argv[] = {program.data(), argument.data(), nullptr};
    const SpawnAttributes attributes;
    SpawnFileActions file_actions;
    detach_descriptors(file_actions);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return fail(last_os_error_text());

    const pid_t intermediate = ::fork();
    if (intermediate < 0) {
        const int error = errno;
        close_quietly(report[0]);
        close_quietly(report[1]);
        return fail(os_error_text(error));
    }
    if (intermediate == 0) {
        pid_t file_manager;
        const int outcome = ::posix_spawnp(&file_manager, argv[0], file_actions.get(), attributes.get(), argv, environ);
        // Nothing to do if the parent is gone; the write cannot block on an empty pipe.
        [[maybe_unused]] const ssize_t written = ::write(report[1], &outcome, sizeof outcome);
        ::_exit(0);
    }

    close_quietly(report[1]);
    int outcome = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &outcome, sizeof outcome);
    } while (got < 0 && errno == EINTR);
    close_quietly(report[0]);

    // ECHILD means something else reaped it already (SIGCHLD ignored): nothing is left over.
    while (::waitpid(intermediate, nullptr, 0) < 0 && errno == EINTR) {
    }

    // The intermediate child only ends without a report when it was killed before the start.
    if (got != static_cast<ssize_t>(sizeof outcome)) return fail(os_error_text(ECHILD));
    if (outcome != 0) return fail(os_error_text(outcome));
    return {};
}

PathKind path_kind(const std::string& path) {
    if (names_no_file(path)) return PathKind::Absent;
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return PathKind::Absent;
    if (S_ISDIR(info.st_mode)) return PathKind::Folder;
    if (S_ISREG(info.st_mode)) return PathKind::RegularFile;
    return PathKind::Other;
}

bool is_symbolic_link(const std::string& path) {
    struct stat info {};
    return !names_no_file(path) && ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::optional<FileIdentity> file_identity(const std::string& path) {
    if (names_no_file(path)) return std::nullopt;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

std::optional<std::vector<std::string>> folder_entry_names(const std::string& folder) {
    if (names_no_file(folder)) return std::nullopt;
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return std::nullopt;
    std::vector<std::string> names;
    // readdir reports a read error only as an early end; the entries read so far still count.
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        names.emplace_back(name);
    }
    ::closedir(listing);
    return names;
}

std::FILE* divert_standard_error() {
    std::FILE* kept = nullptr;
    const int kept_fd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (kept_fd >= 0 && null_fd >= 0 && ::dup2(null_fd, STDERR_FILENO) >= 0) kept = ::fdopen(kept_fd, "w");
    close_quietly(null_fd);
    if (kept != nullptr) return kept;
    close_quietly(kept_fd);
    return stderr;
}

void write_standard_output(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void ignore_broken_pipes() { ::signal(SIGPIPE, SIG_IGN); }

std::string absolute_path(const std::string& path) {
    const std::filesystem::path given(path);
    if (path.empty()) return path;
    std::filesystem::path absolute = given.root_directory();
    if (!given.is_absolute()) {
        std::error_code error;
        absolute = std::filesystem::current_path(error);
        if (error) return path;
    }
    for (const std::filesystem::path& component : given.relative_path()) {
        if (!component.empty() && component != ".") absolute /= component;
    }
    return absolute.string();
}

}  // namespace pixmoor::platform
