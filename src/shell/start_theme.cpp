/*
 * Decides the look of the window before its page has loaded: a theme saved as dark or light wins,
 * and the system's preference fills in whenever the store cannot be loaded or copied.
 */
#include "shell/start_theme.hpp"

namespace pixmoor::shell {

bool starts_dark(SettingsStores& stores, bool system_prefers_dark) {
    auto id = stores.load(stores.settings_path());
    if (!id) return system_prefers_dark;
    auto copy = stores.copy(*id);
    if (!copy) return system_prefers_dark;
    // A file without the key gives no theme and falls through.
    const auto theme = (*copy)->get("theme");
    if (theme && *theme == "dark") return true;
    if (theme && *theme == "light") return false;
    return system_prefers_dark;
}

PageColour page_background(bool dark) {
    if (dark) return {0x0f, 0x11, 0x15};
    return {0xf1, 0xf3, 0xf6};
}

std::string_view dark_marker_script() { return "document.documentElement.classList.add('dark');"; }

}  // namespace pixmoor::shell
