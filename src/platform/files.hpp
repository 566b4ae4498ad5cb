#pragma once
// Whole-file reads, all-or-nothing writes and output folders: the file-system calls of the
// image pipeline and the settings store.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "base/buffer.hpp"
#include "base/result.hpp"

namespace pixmoor::platform {

// The whole file in memory; failures carry the operating system's text. A file of more than
// `limit` bytes fails with "File too large (os error 27)", of kind FileOverLimit.
Result<FileBytes> read_whole_file(const std::string& path, std::uint64_t limit = UINT64_MAX);

// Shown a file's first bytes and the size the system gives for it: the most bytes the file may
// have, or the failure that ends the read there.
using AdmitFile = std::function<Result<std::uint64_t>(std::span<const std::uint8_t> head, std::uint64_t size)>;

// The same, read past its first `head_bytes` bytes (all of a shorter file) only when `admit`
// allows: a failure of admit is returned as it is, and no more of the file is read. The limit is
// admit's answer; a file larger than the size admit was shown is read until it passes it.
Result<FileBytes> read_whole_file(const std::string& path, std::size_t head_bytes, const AdmitFile& admit);

// The file's size in bytes; none when it cannot be looked at.
std::optional<std::uint64_t> file_size(const std::string& path);

// A folder held open, so that every file made in it lands in the folder that was checked,
// whatever is renamed or linked in the meantime.
class FolderHandle {
public:
    explicit FolderHandle(int fd) : fd_(fd) {}
    ~FolderHandle();
    FolderHandle(FolderHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FolderHandle& operator=(FolderHandle&& other) noexcept;
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;

    int descriptor() const { return fd_; }

private:
    int fd_;
};

// Opens the folder `name` inside the folder `parent` ("" is the working folder), making it when
// it is absent; one made at the same moment by another thread is used as well. An existing
// symbolic link there is followed only when it leads to a folder strictly inside `parent`:
// otherwise anyone who may write into `parent` could send the outputs into any folder of the
// user's. That fails with "Output folder {parent/name} is a symbolic link leading out of its
// input's folder"; other failures carry the operating system's text.
Result<FolderHandle> open_output_folder(const std::string& parent, const std::string& name);

// Opens the folder `name` inside the folder `at`, making it when it is absent, as
// open_output_folder does; a symbolic link there is followed only when it leads to a folder
// strictly inside `bound` (the destination the user chose). That fails with "Output folder
// {shown_path} is a symbolic link leading out of the destination folder". A name that is empty,
// "." or ".." or holds a separator is refused the same way, as it could climb out as well.
Result<FolderHandle> open_folder_within(const FolderHandle& at, const std::string& name, const FolderHandle& bound,
                                        const std::string& shown_path);

// Opens an existing folder by its path, following links. Failures carry the system's text.
Result<FolderHandle> open_folder(const std::string& path);

// A file's access and modification times, in nanoseconds since the epoch.
struct FileTimes {
    std::int64_t accessed_ns = 0;
    std::int64_t modified_ns = 0;
};

// The times of the file the path names; none when it cannot be looked at.
std::optional<FileTimes> file_times(const std::string& path);

struct WriteOptions {
    // False: a file already standing at a name is never replaced (a no-replace rename), and the
    // next name is tried.
    bool replace = true;
    // Given to the file before it gets its name, so that it never shows other times.
    std::optional<FileTimes> times;
};

// The name to try at attempt 0, 1, 2, ...; none when no further name is wanted.
using NameCandidates = std::function<std::optional<std::string>(unsigned attempt)>;

// Writes the bytes to a temporary file in the folder, then gives it the first name of
// `candidates` it may take (with `replace`, always the first). Returns that name, or none when
// every name offered was taken; either way no temporary file is left behind. The check for a
// file already there and the naming are one step: two writers never both take one name.
Result<std::optional<std::string>> write_file_atomically(const FolderHandle& folder, const NameCandidates& candidates,
                                                         const Bytes& bytes, const WriteOptions& options);

// Writes the bytes to a temporary file in the folder and renames it over `name`, so readers
// never see a partial file, two writers of one name leave one whole file, and a symbolic link
// standing at `name` is replaced, never written through. A failure leaves no temporary file.
// Temporary files are named ".pixmoor-{process id}-{n}.part".
Result<void> write_file_atomically(const FolderHandle& folder, const std::string& name, const Bytes& bytes);

// The same for a file given by its path, written in the folder the path names.
Result<void> write_file_atomically(const std::string& path, const Bytes& bytes);

// Removes the temporary files that runs which ended before renaming them (killed, or the machine
// went down) left in the folder: those of processes that no longer exist.
void remove_stale_temporary_files(const FolderHandle& folder);

// Gives the file `from` the name `to`, replacing a file of that name in one step.
Result<void> rename_file(const std::string& from, const std::string& to);

// Creates the folder and every missing ancestor; an existing folder, also one made at the same
// moment by another thread, is success. Failures carry the operating system's text.
Result<void> create_folders(const std::string& path);

}  // namespace pixmoor::platform
