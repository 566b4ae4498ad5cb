#pragma once
// The operating-system services the commands need. The Linux implementation is
// platform_linux.cpp; a Windows one will sit beside it. Nothing above this header calls the
// system directly for them, so a port adds its own implementation files and nothing else.
//
// Paths are UTF-8 text on Windows and raw bytes on Linux, as the file system gives them.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace pixmoor::platform {

// Logical processors as the system reports them, 0 when it cannot tell. Callers that size
// something by it decide themselves what 0 means.
unsigned processor_count();

// A reported processor count as a count to show: 1 when the system reported 0.
constexpr unsigned at_least_one_processor(unsigned reported) { return reported == 0 ? 1 : reported; }

// The full path of the running executable; none when the system cannot say.
std::optional<std::string> executable_path();

// Whether this process may create files in the folder.
bool folder_is_writable(const std::string& folder);

// The per-user folder for this program's settings, used when the executable's folder is not
// writable; none where the system has no such place.
std::optional<std::string> user_settings_folder();

// Starts the system file manager with `path` as its one argument, passed without any shell,
// and returns once the process exists: it is neither waited for nor left behind as a zombie.
// It gets the null device as its standard streams and no other descriptor of this process.
// Fails with the system's text when the process cannot be started.
Result<void> start_file_manager(const std::string& path);

enum class PathKind {
    Absent,  // the metadata could not be read, for whatever reason
    Folder,
    RegularFile,
    Other,
};

// The path made absolute against the working folder, as a dropped path always is; "." components
// and repeated separators are dropped, ".." stays for the file system to resolve, as it would
// behind a symbolic link. The path as given when it is empty or the working folder is unknown.
std::string absolute_path(const std::string& path);

// What the path names, following links. A path holding a NUL byte names nothing.
PathKind path_kind(const std::string& path);

// Which file a path names, following links: two paths with one identity name one folder.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator<(const FileIdentity& a, const FileIdentity& b) {
        return a.device != b.device ? a.device < b.device : a.inode < b.inode;
    }
};

// Whether the path's last component is a symbolic link (not followed).
bool is_symbolic_link(const std::string& path);

// The identity of the file the path names; none when it cannot be looked at.
std::optional<FileIdentity> file_identity(const std::string& path);

// The names of a folder's entries, one level, in the order the system lists them, hidden ones
// included and "." and ".." left out; none when the folder cannot be opened or its path holds a
// NUL byte.
std::optional<std::vector<std::string>> folder_entry_names(const std::string& folder);

// Keeps standard error's destination for the caller's own lines and points standard error
// itself at the null device, so that what libraries print there goes nowhere. Returns a stream
// on the kept destination, or the standard error stream itself when that cannot be done.
std::FILE* divert_standard_error();

// Writes the bytes to standard output whole, as far as it takes them: errors (no standard output,
// a closed pipe) end the write and are otherwise ignored.
void write_standard_output(std::string_view bytes);

// A write to a pipe whose reader has gone then fails with the system's text instead of ending
// the process.
void ignore_broken_pipes();

}  // namespace pixmoor::platform
