/*
 * Implements platform calls on top of the Win32 wide-character API. Paths arrive as UTF-8, go
 * through to_wide before the system sees them, and names the system gives back go through to_utf8,
 * so no caller handles UTF-16. The functions share no mutable state: each opens what it needs,
 * closes it before returning, and reports failure through an empty optional, PathKind::Absent or a
 * failed Result.
 */
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <io.h>

#include <string_view>

#include "base/os_error.hpp"
#include "platform/platform.hpp"

namespace pixmoor::platform {
namespace {

constexpr std::wstring_view kFileManager = L"explorer";

std::wstring to_wide(std::string_view utf8) {
    // The conversion call treats a length of zero as an error, so empty text is answered here.
    if (utf8.empty()) return {};
    // The first call, given no output buffer, only returns the number of UTF-16 units needed; the
    // second fills a string of that size. With an explicit input length no terminator is counted,
    // so "é" (two bytes) gives a size of 1.
    const int size =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
    return wide;
}

// Unpaired surrogates become U+FFFD: without WC_ERR_INVALID_CHARS the conversion replaces them.
std::string to_utf8(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size, nullptr,
                          nullptr);
    return utf8;
}

// One argument as the C runtime's command-line parser will split it back: quotes around it
// when needed, backslashes doubled only where they precede a quote.
std::wstring quoted_argument(std::wstring_view argument) {
    // An empty argument must still be quoted, or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
        return std::wstring(argument);
    }
    std::wstring out = L"\"";
    // Length of the run of backslashes just read; they are held back because how many to write
    // depends on the character that follows.
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // The run is doubled so that it stays literal, and one more backslash escapes the
            // quote: one backslash before a quote becomes three.
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

}  // namespace

unsigned processor_count() {
    SYSTEM_INFO info;
    ::GetSystemInfo(&info);
    return static_cast<unsigned>(info.dwNumberOfProcessors);
}

std::optional<std::string> executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::nullopt;
        // A result that fills the buffer has been cut short.
        if (length < buffer.size()) {
            // The returned length leaves out the terminator, so this cuts the buffer to the path
            // alone.
            buffer.resize(length);
            return to_utf8(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool folder_is_writable(const std::string& folder) { return ::_waccess(to_wide(folder).c_str(), 2) == 0; }

// Settings stay beside the executable on Windows.
std::optional<std::string> user_settings_folder() { return std::nullopt; }

Result<void> start_file_manager(const std::string& path) {
    // Kept in a non-const string because CreateProcessW may write into the command line it is
    // given. With no separate application name passed, the system takes the program from the first
    // word and searches for it.
    std::wstring command_line = std::wstring(kFileManager) + L" " + quoted_argument(to_wide(path));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                          &process)) {
        return fail(os_error_text(static_cast<int>(::GetLastError())));
    }
    // Not waited for: the handles go at once and the process runs on by itself.
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return {};
}

PathKind path_kind(const std::string& path) {
    if (path.empty()) return PathKind::Absent;
    // Opening with no access rights and backup semantics follows links and also opens folders.
    const HANDLE handle =
        ::CreateFileW(to_wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return PathKind::Absent;
    BY_HANDLE_FILE_INFORMATION info;
    const bool read = ::GetFileInformationByHandle(handle, &info) != 0;
    const DWORD type = ::GetFileType(handle);
    ::CloseHandle(handle);
    if (!read) return PathKind::Absent;
    // Tested before the handle type, since a folder on a disk also has the type FILE_TYPE_DISK.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::Folder;
    return type == FILE_TYPE_DISK ? PathKind::RegularFile : PathKind::Other;
}

std::optional<std::vector<std::string>> folder_entry_names(const std::string& folder) {
    std::wstring pattern = to_wide(folder);
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW entry;
    const HANDLE listing =
        ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
    std::vector<std::string> names;
    if (listing == INVALID_HANDLE_VALUE) {
        // A drive root has no "." entry, so an empty one reports "not found".
        if (::GetLastError() == ERROR_FILE_NOT_FOUND) return names;
        return std::nullopt;
    }
    do {
        const std::wstring_view name = entry.cFileName;
        // In a do-while loop, continue jumps to the condition, so the next entry is still fetched.
        if (name == L"." || name == L"..") continue;
        names.push_back(to_utf8(name));
    } while (::FindNextFileW(listing, &entry));
    ::FindClose(listing);
    return names;
}

}  // namespace pixmoor::platform
