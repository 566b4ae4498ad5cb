/*
 * Reads files whole, opens output folders and writes files so that a name shows only complete
 * contents. A write works through an open folder descriptor: the bytes go into a temporary file
 * there, which a rename or hard link in the same folder then gives its final name. An output
 * folder reached through a symbolic link is opened first and judged afterwards, on the very
 * descriptor that is returned. Temporary names carry the process id, by which a later clean-up
 * recognises those whose writer is gone.
 */
#include "platform/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "base/os_error.hpp"
#include "base/path_text.hpp"
#include "platform/memory.hpp"

namespace pixmoor::platform {
namespace {

// Owns one descriptor and closes it on every way out. It cannot be copied, since a second owner
// would close the same number again, perhaps after it was given to another file.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now and reports the error a close may carry (e.g. a deferred write failure).
    int close() {
        const int result = ::close(fd_);
        // Cleared even when the close failed: Linux has released the number by then, so the
        // destructor must not close it again.
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

// A write may take fewer bytes than it was given. Of 10 bytes with 4 taken, the next call gets
// data + 4 and size 6; an interrupted call took nothing and is repeated unchanged.
Result<void> write_all(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(last_os_error_text());
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

constexpr std::string_view kTemporaryPrefix = ".pixmoor-";
constexpr std::string_view kTemporarySuffix = ".part";

// The process that made a temporary file, read from its name ".pixmoor-{pid}-{n}.part"; none
// for any other name.
std::optional<pid_t> temporary_file_writer(std::string_view name) {
    // The prefix ends in "-" and the suffix begins with ".", so they cannot overlap and both
    // removals stay within the name.
    if (!name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) return std::nullopt;
    name.remove_prefix(kTemporaryPrefix.size());
    name.remove_suffix(kTemporarySuffix.size());
    // ".pixmoor-812-3.part" is "812-3" by now, which gives process 812. "812-3-4" is refused,
    // because "3-4" is not all digits.
    const std::size_t dash = name.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const auto all_digits = [](std::string_view text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (!all_digits(name.substr(0, dash)) || !all_digits(name.substr(dash + 1))) return std::nullopt;
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + dash, pid);
    // Digits too many for a pid_t end in an error here. Zero is refused as well, since kill would
    // take it for the caller's own process group.
    if (error != std::errc() || pid <= 0) return std::nullopt;
    return pid;
}

// Inode numbers are unique only within one device, so both must match.
bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the folder `inner` lies below the folder `outer` (not `outer` itself), found by walking
// up from `inner` through "..": the walk asks about the very folder that will be written into.
bool lies_strictly_inside(int inner, int outer) {
    struct stat outer_info {};
    struct stat here {};
    if (::fstat(outer, &outer_info) != 0 || ::fstat(inner, &here) != 0 || same_file(here, outer_info)) return false;
    // The walk owns a duplicate, because the handle closes what it holds and `inner` remains the
    // caller's. If the duplication fails, the loop does not run and the answer is no.
    FolderHandle current(::fcntl(inner, F_DUPFD_CLOEXEC, 0));
    // A folder tree is never this deep; the bound only ends a walk that something keeps moving.
    for (int depth = 0; depth < 4096 && current.descriptor() >= 0; ++depth) {
        // With O_PATH an ancestor needs no read permission, only the right to pass through it.
        FolderHandle up(::openat(current.descriptor(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat up_info {};
        if (up.descriptor() < 0 || ::fstat(up.descriptor(), &up_info) != 0) return false;
        // For an outer /a and an inner /a/b/c, the first step up reaches b and the second reaches
        // a, which ends the walk with yes.
        if (same_file(up_info, outer_info)) return true;
        if (same_file(up_info, here)) return false;  // the root: ".." is itself
        here = up_info;
        current = std::move(up);
    }
    return false;
}

}  // namespace

std::optional<std::uint64_t> file_size(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

Result<FileBytes> read_whole_file(const std::string& path, std::size_t head_bytes, const AdmitFile& admit) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return fail(last_os_error_text());
    // Asked of the open descriptor, so the size belongs to the file being read even if the path is
    // renamed meanwhile.
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return fail(last_os_error_text());
    const auto size = static_cast<std::uint64_t>(info.st_size);

    FileBytes bytes(head_bytes);
    std::size_t head = 0;
    while (head < head_bytes) {
        const ssize_t n = ::read(file.get(), bytes.data() + head, head_bytes - head);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(last_os_error_text());
        }
        // The file ended before `head_bytes`; admit is then shown all of it.
        if (n == 0) break;
        head += static_cast<std::size_t>(n);
    }
    bytes.resize(head);
    const Result<std::uint64_t> admitted = admit(std::span<const std::uint8_t>(bytes.data(), head), size);
    if (!admitted) return admitted.failure();
    const std::uint64_t limit = *admitted;
    // Refuses by the reported size before reading on. The bytes already read are checked too, as
    // some files, such as those under /proc, report a size of 0 and still have contents.
    if (size > limit || bytes.size() > limit) return fail(os_error_text(EFBIG), FailureKind::FileOverLimit);

    // The size reported for a pipe or device says nothing about its contents, so space is reserved
    // ahead just for a regular file with more to come.
    if (S_ISREG(info.st_mode) && size > bytes.size()) {
        bytes.reserve(static_cast<std::size_t>(size));
        map_pages_now(bytes.data() + bytes.size(), bytes.capacity() - bytes.size());
    }
    std::uint8_t chunk[65536];
    for (;;) {
        // Read straight into the reserved space when there is room, else through the chunk.
        const std::size_t room = bytes.capacity() - bytes.size();
        if (room > 0) {
            const std::size_t old = bytes.size();
            // The buffer is grown before the read, so that the bytes land in existing elements,
            // and cut back afterwards to what arrived.
            bytes.resize(old + room);
            const ssize_t n = ::read(file.get(), bytes.data() + old, room);
            if (n < 0) {
                // Saved first, as the resize could change errno.
                const int error = errno;
                bytes.resize(old);
                if (error == EINTR) continue;
                return fail(os_error_text(error));
            }
            bytes.resize(old + static_cast<std::size_t>(n));
            if (n == 0) break;
            if (bytes.size() > limit) return fail(os_error_text(EFBIG), FailureKind::FileOverLimit);
            continue;
        }
        // With the buffer full, this read either confirms the end of the file or finds that it has
        // grown. In the second case the insert makes the buffer grow, and any spare room is used
        // by the next pass.
        const ssize_t n = ::read(file.get(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(last_os_error_text());
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (bytes.size() > limit) return fail(os_error_text(EFBIG), FailureKind::FileOverLimit);
    }
    return bytes;
}

// A head of 0 bytes skips the first read loop, and admit gives the same limit whatever the size. A
// file of exactly `limit` bytes passes, since only a larger one is refused.
Result<FileBytes> read_whole_file(const std::string& path, std::uint64_t limit) {
    return read_whole_file(path, 0, [limit](std::span<const std::uint8_t>, std::uint64_t) { return limit; });
}

FolderHandle::~FolderHandle() {
    if (fd_ >= 0) ::close(fd_);
}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
    // Without this test, a handle moved onto itself would close its own folder.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

Result<FolderHandle> open_output_folder(const std::string& parent, const std::string& name) {
    FolderHandle parent_folder(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent_folder.descriptor() < 0) return fail(last_os_error_text());
    const int at = parent_folder.descriptor();
    // Making the folder comes first and EEXIST is accepted: a check beforehand would leave a gap
    // in which another thread could make it.
    const int made = ::mkdirat(at, name.c_str(), 0777) == 0 ? 0 : errno;
    if (made != 0 && made != EEXIST) return fail(os_error_text(made));

    // O_NOFOLLOW lets a real folder through at once; a link fails here and goes on to the check
    // below.
    const int fd = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return FolderHandle(fd);
    const int refused = errno;
    struct stat entry {};
    // The error number may be the same for a link and a plain file, so the entry's own type is
    // looked up.
    if (::fstatat(at, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(entry.st_mode)) {
        // A file standing where the folder goes reads as the folder's creation failing.
        return fail(os_error_text(made == EEXIST && refused == ENOTDIR ? EEXIST : refused));
    }
    FolderHandle linked(::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (linked.descriptor() < 0) return fail(last_os_error_text());
    // The walk starts from the open descriptor, so pointing the link elsewhere after the open
    // cannot change which folder is checked and returned.
    if (!lies_strictly_inside(linked.descriptor(), at)) {
        return fail(fmt::format("Output folder {} is a symbolic link leading out of its input's folder",
                                path_join(parent, name)));
    }
    return linked;
}

namespace {

// Gives the temporary file `temp` the name `name` unless a file stands there: renameat2 with
// RENAME_NOREPLACE, or a hard link on file systems without it; EEXIST when the name is taken.
int rename_without_replacing(int at, const std::string& temp, const std::string& name) {
    if (::renameat2(at, temp.c_str(), at, name.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // These two errors mean that the flag is not supported; any other is the real answer.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A hard link fails with EEXIST on a taken name, so checking and naming stay one step here
    // too.
    if (::linkat(at, temp.c_str(), at, name.c_str(), 0) != 0) return errno;
    ::unlinkat(at, temp.c_str(), 0);
    return 0;
}

timespec timespec_of(std::int64_t ns) {
    constexpr std::int64_t kPerSecond = 1'000'000'000;
    std::int64_t seconds = ns / kPerSecond;
    std::int64_t rest = ns % kPerSecond;
    // Division rounds toward zero, but the nanosecond part must lie in 0 to 999,999,999. For -1 ns
    // it gives 0 s and -1 ns, which becomes -1 s and 999,999,999 ns.
    if (rest < 0) {
        rest += kPerSecond;
        --seconds;
    }
    return timespec{static_cast<time_t>(seconds), static_cast<long>(rest)};
}

std::int64_t nanoseconds_of(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

}  // namespace

std::optional<FileTimes> file_times(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileTimes{nanoseconds_of(info.st_atim), nanoseconds_of(info.st_mtim)};
}

Result<std::optional<std::string>> write_file_atomically(const FolderHandle& folder, const NameCandidates& candidates,
                                                         const Bytes& bytes, const WriteOptions& options) {
    // Shared by all threads, so that no two writes in this process get the same number; the
    // process id separates other processes.
    static std::atomic<unsigned> counter{0};
    const int at = folder.descriptor();
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // Short and fixed, so that every output name that fits the folder has a temporary
        // name that fits too.
        temp = fmt::format("{}{}-{}{}", kTemporaryPrefix, ::getpid(), counter++, kTemporarySuffix);
        // Mode 0666 lets the umask decide, as for any file the user creates.
        fd = ::openat(at, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // Only a taken name, perhaps left by an ended process with the same id, is worth another
        // number. Any other error ends the attempts with errno kept for the report.
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        // Report the target's own failure where the folder refuses new files.
        return fail(last_os_error_text());
    }
    FileDescriptor file(fd);
    auto written = write_all(file.get(), bytes.data(), bytes.size());
    if (written && options.times) {
        // Set after the last write, which would otherwise move the modification time again.
        const timespec times[2] = {timespec_of(options.times->accessed_ns), timespec_of(options.times->modified_ns)};
        if (::futimens(file.get(), times) != 0) written = fail(last_os_error_text());
    }
    // Closed before the naming, so that an error reported by the close leaves a file already at
    // the target name untouched.
    if (written && file.close() != 0) written = fail(last_os_error_text());
    std::optional<std::string> named;
    // Ends when a name is taken, a step fails or no candidate is left. Without `replace`, a first
    // name that already exists leads to attempt 1 with the same temporary file.
    for (unsigned attempt = 0; written && !named; ++attempt) {
        std::optional<std::string> name = candidates(attempt);
        if (!name) break;
        if (options.replace) {
            if (::renameat(at, temp.c_str(), at, name->c_str()) != 0) written = fail(last_os_error_text());
        } else if (const int error = rename_without_replacing(at, temp, *name); error == EEXIST) {
            continue;
        } else if (error != 0) {
            written = fail(os_error_text(error));
        }
        if (written) named = std::move(name);
    }
    // Covers a failed write as well as candidates running out. The caller tells them apart by the
    // result: a failure for the first, an empty name for the second.
    if (!named) ::unlinkat(at, temp.c_str(), 0);
    if (!written) return written.failure();
    return named;
}

Result<void> write_file_atomically(const FolderHandle& folder, const std::string& name, const Bytes& bytes) {
    // The default options replace, so the single candidate is either taken or ends in a failure;
    // the name is never empty on success.
    const auto named = write_file_atomically(
        folder, [&name](unsigned attempt) { return attempt == 0 ? std::optional(name) : std::nullopt; }, bytes, {});
    if (!named) return named.failure();
    return {};
}

Result<FolderHandle> open_folder(const std::string& path) {
    FolderHandle folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.descriptor() < 0) return fail(last_os_error_text());
    return folder;
}

Result<FolderHandle> open_folder_within(const FolderHandle& at, const std::string& name, const FolderHandle& bound,
                                        const std::string& shown_path) {
    const auto leading_out = [&shown_path] {
        return fail(
            fmt::format("Output folder {} is a symbolic link leading out of the destination folder", shown_path));
    };
    // Checked before mkdirat, so a refused name creates nothing.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return leading_out();
    const int made = ::mkdirat(at.descriptor(), name.c_str(), 0777) == 0 ? 0 : errno;
    if (made != 0 && made != EEXIST) return fail(os_error_text(made));

    const int fd = ::openat(at.descriptor(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return FolderHandle(fd);
    const int refused = errno;
    struct stat entry {};
    if (::fstatat(at.descriptor(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(entry.st_mode)) {
        return fail(os_error_text(made == EEXIST && refused == ENOTDIR ? EEXIST : refused));
    }
    FolderHandle linked(::openat(at.descriptor(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (linked.descriptor() < 0) return fail(last_os_error_text());
    // Measured against `bound`, not `at`: with /out as the bound and /out/a as `at`, a link to
    // /out/b is accepted, while one to /out itself is refused.
    if (!lies_strictly_inside(linked.descriptor(), bound.descriptor())) return leading_out();
    return linked;
}

Result<void> write_file_atomically(const std::string& path, const Bytes& bytes) {
    const auto parent = path_parent(path);
    const auto name = path_file_name(path);
    if (!name) return fail(os_error_text(EISDIR));
    // A bare file name has no folder part, and opening an empty path fails, so the working folder
    // is named explicitly.
    const std::string folder_path = parent && !parent->empty() ? std::string(*parent) : std::string(".");
    FolderHandle folder(::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.descriptor() < 0) return fail(last_os_error_text());
    return write_file_atomically(folder, std::string(*name), bytes);
}

void remove_stale_temporary_files(const FolderHandle& folder) {
    // A description of its own: reading the listing must not move the folder handle's offset.
    DIR* listing = ::fdopendir(::openat(folder.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A failed openat passes -1 on, for which fdopendir returns null, so this covers both calls;
    // the clean-up is then skipped silently.
    if (listing == nullptr) return;
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(listing)) {
        const auto writer = temporary_file_writer(entry->d_name);
        // Files of this process are left alone, as another of its threads may be writing them.
        if (!writer || *writer == self) continue;
        // Only a process that is gone cannot still be writing; one of another user's is alive.
        if (::kill(*writer, 0) == 0 || errno != ESRCH) continue;
        ::unlinkat(folder.descriptor(), entry->d_name, 0);
    }
    ::closedir(listing);
}

// Both names must be on one file system; otherwise rename fails and nothing is copied instead.
Result<void> rename_file(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return fail(last_os_error_text());
    return {};
}

Result<void> create_folders(const std::string& path) {
    if (path.empty()) return {};
    if (::mkdir(path.c_str(), 0777) == 0) return {};
    int error = errno;
    if (error == ENOENT) {
        // With only /a present, /a/b/c fails at first, the recursion makes /a/b, and the second
        // mkdir makes c. A path that is its own parent would recurse without end, hence the
        // comparison.
        if (const auto parent = path_parent(path); parent && !parent->empty() && *parent != path) {
            if (auto made = create_folders(std::string(*parent)); !made) return made;
            if (::mkdir(path.c_str(), 0777) == 0) return {};
            error = errno;
        }
    }
    struct stat info {};
    // EEXIST also comes from a plain file, which is a failure. As stat follows links, a link to a
    // folder counts as the folder.
    if (error == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
    return fail(os_error_text(error));
}

}  // namespace pixmoor::platform
