#pragma once
// The theme the window starts in: the page applies the saved one only once it has read its
// settings, and the window would show the other theme until then. The window paints its own
// background, and the page's root carries the dark marker, before the page loads.

#include <string_view>

#include "shell/settings_store.hpp"

namespace pixmoor::shell {

// "dark" or "light" as saved; anything else (no file, "auto", a hand-edited value) follows the
// system, as the page does.
bool starts_dark(SettingsStores& stores, bool system_prefers_dark);

// The page's background in each theme (style.css, --page-bg), as red, green, blue from 0 to 255.
struct PageColour {
    int red, green, blue;
};
PageColour page_background(bool dark);

// Run at the start of the page's document: puts the dark marker on its root element.
std::string_view dark_marker_script();

}  // namespace pixmoor::shell
