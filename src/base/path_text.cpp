/*
 * Splits and rebuilds paths purely as text, without asking the file system. path_parent and
 * path_file_name both work from components, which records each part as offsets, so what they
 * return are views that stay valid only as long as the caller's string. normal_path scans the
 * separators itself and builds a new string.
 */
#include "base/path_text.hpp"

#include <vector>

#include "base/text.hpp"

namespace pixmoor {
namespace {

enum class Kind { Root, CurDir, ParentDir, Normal };

struct Component {
    std::size_t begin;
    std::size_t end;
    Kind kind;
};

// "/a//b" gives Root at 0 to 1, then Normal at 1 to 2 and 4 to 5; the empty part between the two
// separators adds nothing.
std::vector<Component> components(std::string_view path) {
    std::vector<Component> out;
    std::size_t i = 0;
    if (!path.empty() && path[0] == kPathSeparator) {
        out.push_back({0, 1, Kind::Root});
        i = 1;
    }
    while (i < path.size()) {
        std::size_t j = path.find(kPathSeparator, i);
        if (j == std::string_view::npos) j = path.size();
        const std::string_view part = path.substr(i, j - i);
        if (part == "..") {
            out.push_back({i, j, Kind::ParentDir});
        } else if (part == ".") {
            // Only a leading "." of a relative path is a component of its own.
            if (i == 0) out.push_back({i, j, Kind::CurDir});
        } else if (!part.empty()) {
            out.push_back({i, j, Kind::Normal});
        }
        i = j + 1;
    }
    return out;
}

}  // namespace

std::optional<std::string_view> path_parent(std::string_view path) {
    const auto comps = components(path);
    if (comps.empty() || comps.back().kind == Kind::Root) return std::nullopt;
    // A single relative component has an empty parent, which callers can tell from none.
    if (comps.size() == 1) return path.substr(0, 0);
    // Cutting where the previous component ends also drops extra separators: for "/a//b/" that end
    // is 2, giving "/a". For "/b" it is the root's end, 1, giving "/".
    return path.substr(0, comps[comps.size() - 2].end);
}

std::optional<std::string_view> path_file_name(std::string_view path) {
    const auto comps = components(path);
    if (comps.empty() || comps.back().kind != Kind::Normal) return std::nullopt;
    return path.substr(comps.back().begin, comps.back().end - comps.back().begin);
}

std::string path_join(std::string_view left, std::string_view right) {
    std::string out(left);
    if (!out.empty() && out.back() != kPathSeparator) out += kPathSeparator;
    out += right;
    return out;
}

std::string normal_path(std::string_view path) {
    const bool absolute = path.starts_with(kPathSeparator);
    std::string out(absolute ? 1 : 0, kPathSeparator);
    std::size_t at = 0;
    while (at < path.size()) {
        std::size_t end = path.find(kPathSeparator, at);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view component = path.substr(at, end - at);
        if (!component.empty() && component != ".") {
            // An absolute path starts with its root separator already in out, so another is added
            // only once a component follows it.
            if (out.size() > (absolute ? 1u : 0u)) out.push_back(kPathSeparator);
            out.append(component);
        }
        at = end + 1;
    }
    // A relative path made only of "." parts, such as "./.", would otherwise become empty; an
    // empty path stays empty.
    if (out.empty() && !path.empty()) out.push_back('.');
    return out;
}

std::string_view file_stem(std::string_view file_name) {
    const std::size_t dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return file_name;
    return file_name.substr(0, dot);
}

std::string extension_key(std::string_view file_name) {
    const std::size_t dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == file_name.size()) return {};
    const std::string_view ext = file_name.substr(dot + 1);
    if (!is_valid_utf8(ext)) return {};
    // ASCII lower-casing suffices: no other character lower-cases into the ASCII letters
    // the extension lists use.
    return ascii_lower(ext);
}

}  // namespace pixmoor
