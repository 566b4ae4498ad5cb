/*
 * Turns dropped paths into a sorted list of image files plus a count of HEIC files. expand_paths
 * asks the platform for the kind of each path and sends folders to add_folder_files and regular
 * files to add_dropped_file; both go through classify and add to the same ExpandResult. Subfolders
 * are not entered, because a folder's entries count only when they are regular files. Nothing here
 * returns an error: a path that is absent, unreadable or of another kind adds nothing.
 */
#include <algorithm>
#include <array>

#include "app/small_commands.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "platform/platform.hpp"

namespace pixmoor {
namespace {

enum class FileClass { Image, Heic, Other };

constexpr std::array<std::string_view, 7> kImageExtensions = {"jpg",  "jpeg", "png", "tif",
                                                              "tiff", "webp", "avif"};
// Found and counted, but not listed: there is no decoder for them.
constexpr std::array<std::string_view, 2> kHeicExtensions = {"heic", "heif"};

// The key is lower-cased, so "A.JPG" matches "jpg". A name without a usable extension gives an
// empty key, which is in neither list and ends as Other.
FileClass classify(std::string_view file_name) {
    const std::string key = extension_key(file_name);
    if (std::ranges::find(kImageExtensions, key) != kImageExtensions.end()) return FileClass::Image;
    if (std::ranges::find(kHeicExtensions, key) != kHeicExtensions.end()) return FileClass::Heic;
    return FileClass::Other;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

void add_dropped_file(const std::string& path, ExpandResult& result) {
    switch (classify(path_file_name(path).value_or(std::string_view{}))) {
        case FileClass::Image:
            result.files.push_back(path);
            break;
        case FileClass::Heic:
            ++result.heic_count;
            break;
        case FileClass::Other:
            break;
    }
}

void add_folder_files(const std::string& folder, ExpandResult& result) {
    // Dropping a folder again must not feed the outputs of earlier runs back in.
    const auto name = path_file_name(folder);
    if (name && is_valid_utf8(*name) && is_output_folder_name(*name)) return;

    const auto entries = platform::folder_entry_names(folder);
    if (!entries) return;
    for (const std::string& entry : *entries) {
        // The name decides first, so entries of other kinds cost no file-system query.
        const FileClass file_class = classify(entry);
        if (file_class == FileClass::Other) continue;
        std::string entry_path = path_join(folder, entry);
        // The query uses the name's own bytes; only the text put in the list is converted to
        // UTF-8.
        if (platform::path_kind(entry_path) != platform::PathKind::RegularFile) continue;
        if (file_class == FileClass::Image) {
            result.files.push_back(utf8_lossy(entry_path));
        } else {
            ++result.heic_count;
        }
    }
}

}  // namespace

bool is_output_folder_name(std::string_view folder_name) {
    if (folder_name.ends_with("_fmt")) return true;
    if (!folder_name.ends_with("px")) return false;
    const std::string_view size = folder_name.substr(0, folder_name.size() - 2);
    // Walks back over the digits before "px". "JPEG_1920px" leaves "JPEG_1920" with digits_begin
    // at 5 and '_' at 4, so it matches; "1920px" matches with digits_begin at 0. "px" has no
    // digits and "A4px" has a letter before them, so neither does.
    std::size_t digits_begin = size.size();
    while (digits_begin > 0 && is_ascii_digit(size[digits_begin - 1])) --digits_begin;
    if (digits_begin == size.size()) return false;
    return digits_begin == 0 || size[digits_begin - 1] == '_';
}

ExpandResult expand_paths(const std::vector<std::string>& paths) {
    ExpandResult result;
    for (const std::string& path : paths) {
        switch (platform::path_kind(path)) {
            case platform::PathKind::Folder:
                add_folder_files(path, result);
                break;
            case platform::PathKind::RegularFile:
                add_dropped_file(path, result);
                break;
            case platform::PathKind::Absent:
            case platform::PathKind::Other:
                break;
        }
    }
    // std::string orders by unsigned bytes, which for UTF-8 is code-point order.
    std::ranges::sort(result.files);
    return result;
}

}  // namespace pixmoor
