#include "commands/expand_paths.hpp"

#include <algorithm>

#include "base/path_text.hpp"
#include "base/text.hpp"
#include "platform/platform.hpp"
#include "processing/input_format.hpp"
#include "processing/output_naming.hpp"

namespace pixmoor {
namespace {

PathExpansion expansion_of(std::string_view file_name) {
    return input_format_for_extension(extension_key(file_name)).expansion;
}

void add_dropped_file(const std::string& path, ExpandResult& result) {
    switch (expansion_of(path_file_name(path).value_or(std::string_view{}))) {
        case PathExpansion::Listed: result.files.push_back(path); break;
        case PathExpansion::CountedHeic: ++result.heic_count; break;
        case PathExpansion::Ignored: break;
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
        const PathExpansion expansion = expansion_of(entry);
        if (expansion == PathExpansion::Ignored) continue;
        std::string entry_path = path_join(folder, entry);
        if (platform::path_kind(entry_path) != platform::PathKind::RegularFile) continue;
        if (expansion == PathExpansion::Listed) {
            result.files.push_back(utf8_lossy(entry_path));
        } else {
            ++result.heic_count;
        }
    }
}

}  // namespace

ExpandResult expand_paths(const std::vector<std::string>& paths) {
    ExpandResult result;
    for (const std::string& path : paths) {
        switch (platform::path_kind(path)) {
            case platform::PathKind::Folder: add_folder_files(path, result); break;
            case platform::PathKind::RegularFile: add_dropped_file(path, result); break;
            case platform::PathKind::Absent:
            case platform::PathKind::Other: break;
        }
    }
    // std::string orders by unsigned bytes, which for UTF-8 is code-point order.
    std::ranges::sort(result.files);
    return result;
}

}  // namespace pixmoor
