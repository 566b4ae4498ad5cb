#pragma once
// Paths as the caller wrote them, handled as text: never resolved, never made absolute.
// Components follow the usual rules: repeated separators collapse, "." inside a path is
// skipped, ".." is kept as a component.

#include <optional>
#include <string>
#include <string_view>

namespace pixmoor {

inline constexpr char kPathSeparator = '/';

// "/a/b.jpg" -> "/a"; "b.jpg" -> ""; "/" and "" -> none.
std::optional<std::string_view> path_parent(std::string_view path);

// The last component when it is a name: "/a/b.jpg" -> "b.jpg"; "/a/.." and "/" -> none.
std::optional<std::string_view> path_file_name(std::string_view path);

// left + separator + right; the separator only when left is not empty and does not already
// end in one.
std::string path_join(std::string_view left, std::string_view right);

// The path with repeated separators, "." components and a trailing separator left out: two
// paths with the same normal form name the same file. ".." is kept, as resolving it needs the
// file system. "/a//b/./c.jpg" -> "/a/b/c.jpg"; "./a.jpg" -> "a.jpg"; "/" -> "/"; "." -> ".".
std::string normal_path(std::string_view path);

// The name up to its last ".", unless that "." is the first character:
// "IMG_1.JPG" -> "IMG_1", ".hidden" -> ".hidden", "x." -> "x".
std::string_view file_stem(std::string_view file_name);

// The lower-cased text after the last "." of a file name; empty when there is no ".", when
// it is the first or the last character, or when that text is not valid UTF-8.
std::string extension_key(std::string_view file_name);

}  // namespace pixmoor
