#include "commands/expand_paths.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <set>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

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

    explicit Expansion(const ExpandOptions& options) : options_(options) {}

    // Folders are walked level by level with their entries in byte order, and folders reached
    // through a link only after every real one, so that a folder reached both ways is listed by
    // its real path, and the same tree always gives the same walk.
    void add_folder(const std::string& dropped) {
        if (is_output_folder(dropped)) return;
        if (options_.recursive) first_visit(dropped);
        std::deque<std::string> real{dropped};
        std::deque<std::string> linked;
        while (!too_many() && (!real.empty() || !linked.empty())) {
            std::deque<std::string>& next = real.empty() ? linked : real;
            const std::string folder = std::move(next.front());
            next.pop_front();
            if (&next == &linked && !first_visit(folder)) continue;
            for (std::string& subfolder : add_folder_files(folder)) {
                if (platform::is_symbolic_link(subfolder)) {
                    linked.push_back(std::move(subfolder));
                } else if (first_visit(subfolder)) {
                    real.push_back(std::move(subfolder));
                }
            }
        }
    }

    bool too_many() const { return result_.files.size() > options_.max_files; }

    // Lists the folder's image files; returns its subfolders to walk next, when recursive.
    std::vector<std::string> add_folder_files(const std::string& folder) {
        std::vector<std::string> subfolders;
        auto entries = platform::folder_entry_names(folder);
        if (!entries) return subfolders;
        std::ranges::sort(*entries);
        for (const std::string& entry : *entries) {
            // The name decides first, so entries of other kinds cost no file-system query.
            const PathExpansion expansion = expansion_of(entry);
            if (expansion == PathExpansion::Ignored) {
                if (options_.recursive && !entry.starts_with('.')) {
                    std::string entry_path = path_join(folder, entry);
                    if (platform::path_kind(entry_path) == platform::PathKind::Folder &&
                        !is_output_folder(entry_path)) {
                        subfolders.push_back(std::move(entry_path));
                    }
                }
                continue;
            }
            std::string entry_path = path_join(folder, entry);
            if (platform::path_kind(entry_path) != platform::PathKind::RegularFile) continue;
            if (expansion == PathExpansion::Listed) {
                list(entry_path);
            } else {
                ++result_.heic_count;
            }
        }
        return subfolders;
    }

    ExpandResult take() && {
        // std::string orders by unsigned bytes, which for UTF-8 is code-point order.
        std::ranges::sort(result_.files);
        return std::move(result_);
    }

private:
    // Dropping a folder again must not feed the outputs of earlier runs back in.
    static bool is_output_folder(const std::string& folder) {
        const auto name = path_file_name(folder);
        return name && is_valid_utf8(*name) && is_output_folder_name(*name);
    }

    // False for a folder met before, through a link or a second drop: no loop, no file twice.
    bool first_visit(const std::string& folder) {
        const auto identity = platform::file_identity(folder);
        return identity && visited_.insert(*identity).second;
    }

    void list(const std::string& path) {
        if (!is_valid_utf8(path)) {
            ++result_.invalid_name_count;
            return;
        }
        // A file dropped with its folder, or dropped twice, is one file to convert.
        if (listed_.insert(normal_path(path)).second) result_.files.push_back(path);
    }

    ExpandOptions options_;
    ExpandResult result_;
    std::unordered_set<std::string> listed_;
    std::set<platform::FileIdentity> visited_;
};

}  // namespace

std::string too_many_files_text(std::size_t max_files) {
    return fmt::format("画像が多すぎます: {}件を超えるファイルは一度に扱えません", max_files);
}

Result<ExpandResult> expand_paths(const std::vector<std::string>& paths, const ExpandOptions& options) {
    Expansion expansion(options);
    for (const std::string& path : paths) {
        switch (platform::path_kind(path)) {
            case platform::PathKind::Folder: expansion.add_folder(path); break;
            case platform::PathKind::RegularFile: expansion.add_dropped_file(path); break;
            case platform::PathKind::Absent:
            case platform::PathKind::Other: break;
        }
        if (expansion.too_many()) return fail(too_many_files_text(options.max_files));
    }
    return std::move(expansion).take();
}

ExpandResult expand_paths(const std::vector<std::string>& paths) {
    auto found = expand_paths(paths, ExpandOptions{.recursive = false, .max_files = SIZE_MAX});
    return found ? std::move(found).value() : ExpandResult{};
}

}  // namespace pixmoor
