#include "shell/settings_store.hpp"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "platform/files.hpp"
#include "platform/platform.hpp"

namespace pixmoor::shell {
namespace {

std::string absolute_path(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) return path;
    return absolute.lexically_normal().string();
}

// The file's entries; a missing file holds none.
Result<Json> read_entries(const std::string& path) {
    if (platform::path_kind(path) == platform::PathKind::Absent) return Json::object();
    auto bytes = platform::read_whole_file(path);
    if (!bytes) return fail(fmt::format("cannot read the settings file {}: {}", path, bytes.error()));
    Json parsed = Json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        return fail(fmt::format("the settings file {} does not hold a JSON object", path));
    }
    return parsed;
}

}  // namespace

SettingsCopy::SettingsCopy(std::string path) : path_(std::move(path)) {}

std::optional<Json> SettingsCopy::get(const std::string& key) const {
    const auto found = entries_.find(key);
    if (found == entries_.end()) return std::nullopt;
    return *found;
}

void SettingsCopy::set(const std::string& key, Json value) { entries_[key] = std::move(value); }

bool SettingsCopy::has(const std::string& key) const { return entries_.contains(key); }

bool SettingsCopy::erase(const std::string& key) { return entries_.erase(key) > 0; }

void SettingsCopy::clear() { entries_ = Json::object(); }

std::vector<std::string> SettingsCopy::keys() const {
    std::vector<std::string> keys;
    for (const auto& [key, value] : entries_.items()) keys.push_back(key);
    return keys;
}

std::vector<Json> SettingsCopy::values() const {
    std::vector<Json> values;
    for (const auto& [key, value] : entries_.items()) values.push_back(value);
    return values;
}

std::vector<std::pair<std::string, Json>> SettingsCopy::entries() const {
    std::vector<std::pair<std::string, Json>> entries;
    for (const auto& [key, value] : entries_.items()) entries.emplace_back(key, value);
    return entries;
}

Result<void> SettingsCopy::reload() {
    auto entries = read_entries(path_);
    if (!entries) return entries.failure();
    entries_ = std::move(entries).value();
    return {};
}

std::string SettingsCopy::text() const { return entries_.dump(2, ' ', false, Json::error_handler_t::replace); }

Result<void> SettingsCopy::save() const {
    const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
    if (!folder.empty()) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) return fail(fmt::format("cannot create the folder {}: {}", folder.string(), error.message()));
    }
    const std::string saved = text();
    if (auto written = platform::write_file_atomically(path_, Bytes(saved.begin(), saved.end())); !written) {
        return fail(fmt::format("cannot write the settings file {}: {}", path_, written.error()));
    }
    return {};
}

StoreId SettingsStores::load(const std::string& path) {
    const std::string absolute = absolute_path(path);
    if (const auto found = ids_by_path_.find(absolute); found != ids_by_path_.end()) return found->second;
    auto copy = std::make_unique<SettingsCopy>(absolute);
    // A file that cannot be read gives an empty copy; it is replaced only by a save.
    (void)copy->reload();
    const StoreId id = next_id_++;
    ids_by_path_.emplace(absolute, id);
    copies_.emplace(id, std::move(copy));
    return id;
}

std::optional<StoreId> SettingsStores::find(const std::string& path) const {
    const auto found = ids_by_path_.find(absolute_path(path));
    if (found == ids_by_path_.end()) return std::nullopt;
    return found->second;
}

Result<SettingsCopy*> SettingsStores::copy(StoreId id) {
    const auto found = copies_.find(id);
    if (found == copies_.end()) return fail(fmt::format("no settings store with id {}", id));
    return found->second.get();
}

}  // namespace pixmoor::shell
