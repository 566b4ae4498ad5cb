#pragma once
// The settings store: the program's settings file, held as one in-memory key/value copy that
// every opener shares. Changes stay in memory until saved; a save writes the whole copy,
// indented by two spaces, through a temporary file and a rename.
//
// The store serves the settings file and nothing else, and holds only the settings the page
// keeps, each with its own kind of value (see kept_setting_error): page script can neither read
// nor write any other file through it, and a damaged or hostile file (huge, nested without end,
// values of the wrong kind) cannot stop the window. What the file holds beyond those settings is
// not lost: the file is kept aside as "{name}.bad" and the settings that were right are used.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "commands/json_read.hpp"

namespace pixmoor::shell {

using StoreId = std::uint32_t;

class SettingsCopy {
public:
    explicit SettingsCopy(std::string path);

    const std::string& path() const { return path_; }

    std::optional<Json> get(const std::string& key) const;
    // Fails with kept_setting_error's text for a key or value the store does not keep.
    Result<void> set(const std::string& key, Json value);
    bool has(const std::string& key) const;
    // Whether the key was there.
    bool erase(const std::string& key);
    void clear();
    std::vector<std::string> keys() const;
    std::vector<Json> values() const;
    std::vector<std::pair<std::string, Json>> entries() const;
    std::size_t length() const { return entries_.size(); }

    // Reads the file again. A missing file gives an empty copy; a file that cannot be read fails
    // with the reason and leaves the copy as it was. A file that holds anything but the kept
    // settings, or is no JSON object at all, or is larger than any settings file can be, is
    // renamed to "{name}.bad" (replacing an older one) and gives a copy of the settings in it
    // that were right.
    Result<void> reload();
    Result<void> save() const;

    // The file's text as it would be saved.
    std::string text() const;

private:
    std::string path_;
    Json entries_ = Json::object();
};

// Why a key and its value are not kept by the store, or nothing when they are:
//   "autoConvert", "autoOpenFolder", "formatOnly"      true or false
//   "theme", "outputFormat", "qualityMode",
//   "resample", "keepMetadata"                         a string
//   "selectedSizes", "customSizes"                     a list of at most 256 whole numbers from 0
//                                                      to 4294967295
//   "quality" 1..100, "targetKb" 0..4294967295         a whole number in that range
//   "jpegOpts" {progressive: true or false, chroma_subsampling: a string},
//   "pngOpts" {compression: 0..9}, "webpOpts" {lossless: true or false}, "avifOpts" {speed: 1..10}
//                                                      an object of those members only (any may
//                                                      be missing)
// The texts: "the settings store keeps no setting {key}", "the setting {key} needs {kind}".
std::optional<std::string> kept_setting_error(const std::string& key, const Json& value);

class SettingsStores {
public:
    // Serves the file at settings_path only.
    explicit SettingsStores(const std::string& settings_path);

    // The shared copy of the settings file: the same id every time. `path` must name the
    // settings file (made absolute against the working folder, as settings_path is); any other
    // fails with "the settings store serves only {settings path}". A missing or unreadable file
    // gives an empty copy, and is left untouched until the copy is saved.
    Result<StoreId> load(const std::string& path);
    const std::string& settings_path() const { return settings_path_; }

    // The id of a copy already loaded for the path.
    std::optional<StoreId> find(const std::string& path) const;
    // Fails with "no settings store with id {}" for an id never handed out.
    Result<SettingsCopy*> copy(StoreId id);

private:
    std::string settings_path_;
    std::map<std::string, StoreId> ids_by_path_;
    std::map<StoreId, std::unique_ptr<SettingsCopy>> copies_;
    StoreId next_id_ = 1;
};

}  // namespace pixmoor::shell
