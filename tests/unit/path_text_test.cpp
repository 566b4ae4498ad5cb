/*
 * Pins down how paths are split, joined and tidied as plain text, and how file names and invalid
 * UTF-8 are treated. The tests are tables of inputs with the exact text expected back.
 */
#include "base/path_text.hpp"
#include "base/text.hpp"

#include <gtest/gtest.h>

namespace pixmoor {
namespace {

TEST(PathText, ParentAndFileName) {
    struct Case {
        const char* path;
        const char* parent;  // nullptr: none
        const char* name;    // nullptr: none
    };
    // A bare b.jpg has an empty parent, while "/" has none at all, and callers can tell the two
    // apart. A trailing or doubled slash and an inner "." are skipped, but a leading "." remains
    // as the parent of ./x.png. A path ending in ".." has a parent but no name.
    const Case cases[] = {
        {"/a/b.jpg", "/a", "b.jpg"}, {"b.jpg", "", "b.jpg"},        {"/b.jpg", "/", "b.jpg"}, {"/a/b/", "/a", "b"},
        {"a//b", "a", "b"},          {"/a/./b.jpg", "/a", "b.jpg"}, {"/a/..", "/a", nullptr}, {"/", nullptr, nullptr},
        {"", nullptr, nullptr},      {"./x.png", ".", "x.png"},
    };
    for (const Case& c : cases) {
        const auto parent = path_parent(c.path);
        const auto name = path_file_name(c.path);
        EXPECT_EQ(parent.has_value(), c.parent != nullptr) << c.path;
        // Compares the text only when both sides exist; a mismatch in presence was already
        // reported above, and there is nothing to dereference.
        if (parent && c.parent) {
            EXPECT_EQ(*parent, c.parent) << c.path;
        }
        EXPECT_EQ(name.has_value(), c.name != nullptr) << c.path;
        if (name && c.name) {
            EXPECT_EQ(*name, c.name) << c.path;
        }
    }
}

TEST(PathText, JoinInsertsOneSeparator) {
    EXPECT_EQ(path_join("/a", "b"), "/a/b");
    EXPECT_EQ(path_join("/a/", "b"), "/a/b");
    EXPECT_EQ(path_join("", "b"), "b");
}

TEST(PathText, NormalPath) {
    // The ".." in a/../b.jpg stays, because removing it changes the file meant when a is a
    // symbolic link. A path made only of separators or "." keeps one of them instead of becoming
    // empty.
    const std::pair<const char*, const char*> cases[] = {
        {"/a//b/./c.jpg", "/a/b/c.jpg"},
        {"/a/b/", "/a/b"},
        {"./a.jpg", "a.jpg"},
        {"a/../b.jpg", "a/../b.jpg"},
        {"//", "/"},
        {"/", "/"},
        {".", "."},
        {"./", "."},
        {"", ""},
        {"a.jpg", "a.jpg"},
    };
    for (const auto& [path, normal] : cases) EXPECT_EQ(normal_path(path), normal) << path;
}

TEST(PathText, StemAndExtensionKey) {
    // A dot at the start belongs to the stem, so .jpg has no extension. The key is in lower case,
    // and an extension that is not valid UTF-8 gives an empty key although the stem is still cut
    // before it.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"IMG_0001.JPG", "IMG_0001", "jpg"},
        {"a.b.c.png", "a.b.c", "png"},
        {"noext", "noext", ""},
        {".hidden", ".hidden", ""},
        {"x.", "x", ""},
        {"scan.TiFf", "scan", "tiff"},
        {".jpg", ".jpg", ""},
        {"x.jpg.bak", "x.jpg", "bak"},
        {"bad.\xff\xfe", "bad", ""},
    };
    for (const auto& [name, stem, key] : cases) {
        EXPECT_EQ(file_stem(name), stem) << name;
        EXPECT_EQ(extension_key(name), key) << name;
    }
}

TEST(Text, LossyUtf8ReplacesEachInvalidPart) {
    EXPECT_EQ(utf8_lossy("abc"), "abc");
    EXPECT_EQ(utf8_lossy("写真.jpg"), "写真.jpg");
    // The literal is split because a hex escape takes every hex digit that follows, and b is one.
    EXPECT_EQ(utf8_lossy("a\xff"
                         "b"),
              "a\xEF\xBF\xBD"
              "b");
    // A truncated three-byte sequence is one replacement, not two.
    EXPECT_EQ(utf8_lossy("\xE5\x86"
                         "x"),
              "\xEF\xBF\xBD"
              "x");
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // an encoded surrogate
}

}  // namespace
}  // namespace pixmoor
