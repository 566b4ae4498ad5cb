#include "shell/settings_store.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <set>
#include <span>
#include <string_view>

#include <fmt/format.h>

#include "platform/files.hpp"
#include "platform/platform.hpp"

namespace pixmoor::shell {
namespace {

// The page keeps a few settings of a few bytes each; a file this large is damage, and nothing in
// it is worth reading.
constexpr std::uint64_t kLargestSettingsFile = 1 << 20;
// Far more sizes than anyone ticks or adds, and few enough for the page to show them all.
constexpr std::size_t kMostSizes = 256;

constexpr std::string_view kSetAsideSuffix = ".bad";

enum class Kind { Boolean, Text, WholeNumber, SizeList, BoxList, Record };

// What one value may be: its kind, and for a whole number the range it must fall in.
struct ValueRule {
    Kind kind;
    std::uint32_t least = 0;
    std::uint32_t most = 0;
};

// A member of a record-valued setting (the page's per-format options).
struct Member {
    std::string_view name;
    ValueRule rule;
};

struct KeptSetting {
    std::string_view key;
    ValueRule rule;
    std::span<const Member> members = {};
};

constexpr ValueRule kBoolean{Kind::Boolean};
constexpr ValueRule kText{Kind::Text};
constexpr ValueRule kSizeList{Kind::SizeList};
constexpr ValueRule kBoxList{Kind::BoxList};  // [[width, height], ...]
constexpr ValueRule kRecord{Kind::Record};
constexpr ValueRule whole_number(std::uint32_t least, std::uint32_t most) { return {Kind::WholeNumber, least, most}; }

constexpr std::array<Member, 2> kJpegOptions{{{"progressive", kBoolean}, {"chroma_subsampling", kText}}};
constexpr std::array<Member, 1> kPngOptions{{{"compression", whole_number(0, 9)}}};
constexpr std::array<Member, 1> kWebpOptions{{{"lossless", kBoolean}}};
constexpr std::array<Member, 1> kAvifOptions{{{"speed", whole_number(1, 10)}}};
constexpr std::array<Member, 3> kJxlOptions{
    {{"effort", whole_number(1, 9)}, {"lossless", kBoolean}, {"recompress_jpeg", kBoolean}}};

// Every setting the page offers, named as its state field. Text-valued choices are kept as any
// text: the page applies only the values it knows, so a file written by a later version, which
// may offer more choices, is still read whole.
constexpr std::array<KeptSetting, 27> kKeptSettings{{
    {"autoConvert", kBoolean},
    {"autoOpenFolder", kBoolean},
    {"theme", kText},
    {"selectedSizes", kSizeList},
    {"customSizes", kSizeList},
    {"formatOnly", kBoolean},
    {"outputFormat", kText},
    {"qualityMode", kText},
    {"quality", whole_number(1, 100)},
    {"targetKb", whole_number(0, 0xFFFFFFFFu)},
    {"resample", kText},
    {"keepMetadata", kText},
    {"jpegOpts", kRecord, kJpegOptions},
    {"pngOpts", kRecord, kPngOptions},
    {"webpOpts", kRecord, kWebpOptions},
    {"avifOpts", kRecord, kAvifOptions},
    {"outputDir", kText},  // "" for beside each input
    {"includeSubfolders", kBoolean},
    {"nameTemplate", kText},
    {"ifExists", kText},
    {"keepDates", kBoolean},
    {"resizeMode", kText},
    {"selectedBoxes", kBoxList},
    {"customBoxes", kBoxList},
    {"selectedPercents", kSizeList},
    {"customPercents", kSizeList},
    {"jxlOpts", kRecord, kJxlOptions},
}};

bool fits(const ValueRule& rule, const Json& value) {
    switch (rule.kind) {
        case Kind::Boolean: return value.is_boolean();
        case Kind::Text: return value.is_string();
        case Kind::WholeNumber: {
            const auto number = read_u32(value);
            return number && *number >= rule.least && *number <= rule.most;
        }
        case Kind::SizeList:
            if (!value.is_array() || value.size() > kMostSizes) return false;
            // Each a size as a request carries one.
            return std::all_of(value.begin(), value.end(), [](const Json& size) { return read_u32(size).ok(); });
        case Kind::BoxList:
            if (!value.is_array() || value.size() > kMostSizes) return false;
            return std::all_of(value.begin(), value.end(), [](const Json& box) {
                return box.is_array() && box.size() == 2 && read_u32(box[0]).ok() && read_u32(box[1]).ok();
            });
        case Kind::Record: return false;  // checked member by member, see fits_setting
    }
    return false;
}

std::string kind_text(const ValueRule& rule) {
    switch (rule.kind) {
        case Kind::Boolean: return "true or false";
        case Kind::Text: return "a string";
        case Kind::WholeNumber: return fmt::format("a whole number from {} to {}", rule.least, rule.most);
        case Kind::SizeList: return fmt::format("a list of at most {} whole numbers from 0 to 4294967295", kMostSizes);
        case Kind::BoxList:
            return fmt::format("a list of at most {} pairs of whole numbers from 0 to 4294967295", kMostSizes);
        case Kind::Record: break;
    }
    return "";
}

// A record may leave members out (the page keeps its default for them) but holds no other.
bool fits_setting(const KeptSetting& setting, const Json& value) {
    if (setting.rule.kind != Kind::Record) return fits(setting.rule, value);
    if (!value.is_object()) return false;
    for (const auto& item : value.items()) {
        const std::string& name = item.key();
        const auto member = std::find_if(setting.members.begin(), setting.members.end(),
                                         [&name](const Member& m) { return m.name == name; });
        if (member == setting.members.end() || !fits(member->rule, item.value())) return false;
    }
    return true;
}

std::string setting_kind_text(const KeptSetting& setting) {
    if (setting.rule.kind != Kind::Record) return kind_text(setting.rule);
    std::string members;
    for (const Member& member : setting.members) {
        if (!members.empty()) members += ", ";
        members += fmt::format("{} ({})", member.name, kind_text(member.rule));
    }
    return fmt::format("an object of at most {}", members);
}

const KeptSetting* kept_setting(std::string_view key) {
    for (const KeptSetting& setting : kKeptSettings) {
        if (setting.key == key) return &setting;
    }
    return nullptr;
}

// The one settings file, however the page spells its path: ".." is taken by the text, as the
// store never opens the path it is given, only its own.
std::string settings_file_key(const std::string& path) {
    return std::filesystem::path(platform::absolute_path(path)).lexically_normal().string();
}

struct SettingsRead {
    Json entries = Json::object();
    bool whole = true;  // false when anything of the file was left out
};

// The kept settings of the file's text. Nothing deeper than a kept setting can be is ever built:
// the parser itself keeps no stack of its own, but a value nested a hundred thousand deep would
// overflow the stack of whatever walks it later (writing it out, handing it to the page).
SettingsRead read_kept_settings(std::span<const std::uint8_t> bytes) {
    using Event = Json::parse_event_t;
    SettingsRead read;
    std::string key;  // the top-level key whose value is being read
    std::set<std::string> spoilt;
    const auto keep = [&](int depth, Event event, Json& parsed) {
        if (event == Event::key && depth == 1) {
            key = parsed.get<std::string>();
            if (kept_setting(key) != nullptr) return true;
            read.whole = false;
            return false;
        }
        // A kept setting is at most a list of numbers, a list of pairs or a record of plain values:
        // anything deeper is never right.
        const KeptSetting* setting = kept_setting(key);
        const int deepest = setting != nullptr && setting->rule.kind == Kind::BoxList ? 3 : 2;
        const bool container = event == Event::object_start || event == Event::array_start;
        if ((container && depth >= deepest) || (event == Event::value && depth > deepest)) {
            spoilt.insert(key);
            return false;
        }
        return true;
    };
    Json parsed = Json::parse(bytes.begin(), bytes.end(), keep, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        read.whole = false;
        return read;
    }
    for (auto& [name, value] : parsed.items()) {
        if (spoilt.contains(name) || kept_setting_error(name, value)) {
            read.whole = false;
            continue;
        }
        read.entries[name] = std::move(value);
    }
    return read;
}

}  // namespace

std::optional<std::string> kept_setting_error(const std::string& key, const Json& value) {
    const KeptSetting* setting = kept_setting(key);
    if (setting == nullptr) return fmt::format("the settings store keeps no setting {}", key);
    if (!fits_setting(*setting, value)) return fmt::format("the setting {} needs {}", key, setting_kind_text(*setting));
    return std::nullopt;
}

SettingsCopy::SettingsCopy(std::string path) : path_(std::move(path)) {}

std::optional<Json> SettingsCopy::get(const std::string& key) const {
    const auto found = entries_.find(key);
    if (found == entries_.end()) return std::nullopt;
    return *found;
}

Result<void> SettingsCopy::set(const std::string& key, Json value) {
    if (auto refused = kept_setting_error(key, value)) return fail(std::move(*refused));
    entries_[key] = std::move(value);
    return {};
}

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
    if (platform::path_kind(path_) == platform::PathKind::Absent) {
        entries_ = Json::object();
        return {};
    }
    auto bytes = platform::read_whole_file(path_, kLargestSettingsFile);
    SettingsRead read;
    if (bytes) {
        read = read_kept_settings(*bytes);
    } else if (bytes.kind() == FailureKind::FileOverLimit) {
        read.whole = false;
    } else {
        return fail(fmt::format("cannot read the settings file {}: {}", path_, bytes.error()));
    }
    // The next save replaces the file: what the copy leaves out is kept aside, not lost.
    if (!read.whole) (void)platform::rename_file(path_, path_ + std::string(kSetAsideSuffix));
    entries_ = std::move(read.entries);
    return {};
}

std::string SettingsCopy::text() const { return entries_.dump(2, ' ', false, Json::error_handler_t::replace); }

Result<void> SettingsCopy::save() const {
    const std::string folder = std::filesystem::path(path_).parent_path().string();
    if (!folder.empty()) {
        if (auto made = platform::create_folders(folder); !made) {
            return fail(fmt::format("cannot create the folder {}: {}", folder, made.error()));
        }
    }
    const std::string saved = text();
    if (auto written = platform::write_file_atomically(path_, Bytes(saved.begin(), saved.end())); !written) {
        return fail(fmt::format("cannot write the settings file {}: {}", path_, written.error()));
    }
    return {};
}

SettingsStores::SettingsStores(const std::string& settings_path) : settings_path_(settings_file_key(settings_path)) {}

Result<StoreId> SettingsStores::load(const std::string& path) {
    const std::string absolute = settings_file_key(path);
    if (absolute != settings_path_) return fail(fmt::format("the settings store serves only {}", settings_path_));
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
    const auto found = ids_by_path_.find(settings_file_key(path));
    if (found == ids_by_path_.end()) return std::nullopt;
    return found->second;
}

Result<SettingsCopy*> SettingsStores::copy(StoreId id) {
    const auto found = copies_.find(id);
    if (found == copies_.end()) return fail(fmt::format("no settings store with id {}", id));
    return found->second.get();
}

}  // namespace pixmoor::shell
