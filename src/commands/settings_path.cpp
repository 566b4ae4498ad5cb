#include "commands/settings_path.hpp"
#include "base/path_text.hpp"
#include "platform/platform.hpp"

namespace pixmoor {
namespace {

constexpr std::string_view kSettingsFileName = "settings.json";

}  // namespace

std::string settings_path() {
    const auto executable = platform::executable_path();
    const auto folder = executable ? path_parent(*executable) : std::nullopt;
    if (!folder) return std::string(kSettingsFileName);
    const std::string executable_folder(*folder);
    // An installed program's folder is usually not the user's to write; settings saved there
    // would be lost.
    if (!platform::folder_is_writable(executable_folder)) {
        if (auto user_folder = platform::user_settings_folder()) return path_join(*user_folder, kSettingsFileName);
    }
    return path_join(executable_folder, kSettingsFileName);
}

}  // namespace pixmoor
