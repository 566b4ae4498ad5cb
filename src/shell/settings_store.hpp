#pragma once
// The settings store: JSON files opened by path, each held as one in-memory key/value copy
// that every opener of the same path shares. Changes stay in memory until saved; a save
// writes the whole copy, indented by two spaces, through a temporary file and a rename.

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
    void set(const std::string& key, Json value);
    bool has(const std::string& key) const;
    // Whether the key was there.
    bool erase(const std::string& key);
    void clear();
    std::vector<std::string> keys() const;
    std::vector<Json> values() const;
    std::vector<std::pair<std::string, Json>> entries() const;
    std::size_t length() const { return entries_.size(); }

    // Reads the file again. A missing file gives an empty copy; a file that cannot be read or
    // is not a JSON object fails with the reason and leaves the copy as it was.
    Result<void> reload();
    Result<void> save() const;

    // The file's text as it would be saved.
    std::string text() const;

private:
    std::string path_;
    Json entries_ = Json::object();
};

class SettingsStores {
public:
    // The shared copy of the file at `path` (made absolute against the working folder): the
    // same id for the same file. A missing, unreadable or non-object file gives an empty copy
    // and stays untouched until the copy is saved.
    StoreId load(const std::string& path);
    // The id of a copy already loaded for the path.
    std::optional<StoreId> find(const std::string& path) const;
    // Fails with "no settings store with id {}" for an id never handed out.
    Result<SettingsCopy*> copy(StoreId id);

private:
    std::map<std::string, StoreId> ids_by_path_;
    std::map<StoreId, std::unique_ptr<SettingsCopy>> copies_;
    StoreId next_id_ = 1;
};

}  // namespace pixmoor::shell
