#include "commands/expand_paths.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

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

// The result being built, with the files already listed.
class Expansion {
public:
    void add_dropped_file(const std::string& path) {
        switch (expansion_of(path_file_name(path).value_or(std::string_view{}))) {
            case PathExpansion::Listed: list(path); break;
            case PathExpansion::CountedHeic: ++result_.heic_count; break;
            case PathExpansion::Ignored: break;
        }
    }

    void add_folder_files(const std::string& folder) {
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
                list(entry_path);
            } else {
                ++result_.heic_count;
            }
        }
    }

    ExpandResult take() && {
        // std::string orders by unsigned bytes, which for UTF-8 is code-point order.
        std::ranges::sort(result_.files);
        return std::move(result_);
    }

private:
    void list(const std::string& path) {
        if (!is_valid_utf8(path)) {
            ++result_.invalid_name_count;
            return;
        }
        // A file dropped with its folder, or dropped twice, is one file to convert.
        if (listed_.insert(normal_path(path)).second) result_.files.push_back(path);
    }

    ExpandResult result_;
    std::unordered_set<std::string> listed_;
};

}  // namespace

ExpandResult expand_paths(const std::vector<std::string>& paths) {
    Expansion expansion;
    for (const std::string& path : paths) {
        switch (platform::path_kind(path)) {
            case platform::PathKind::Folder: expansion.add_folder_files(path); break;
            case platform::PathKind::RegularFile: expansion.add_dropped_file(path); break;
            case platform::PathKind::Absent:
            case platform::PathKind::Other: break;
        }
    }
    return std::move(expansion).take();
}

}  // namespace pixmoor
