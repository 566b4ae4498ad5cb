/*
 * Judges light or dark from GTK's default settings, asked afresh each time, and turns that into
 * the theme name the page gets.
 */
#include "shell/gtk/window_control_gtk.hpp"

#include "shell/gtk/glib_text.hpp"

namespace pixmoor::shell {

bool system_prefers_dark() {
    GtkSettings* settings = gtk_settings_get_default();
    // Without a default screen GTK has no settings, which counts as light.
    if (settings == nullptr) return false;
    gboolean prefer_dark = FALSE;
    gchar* theme_name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme_name, nullptr);
    const std::string name = owned_text(theme_name);
    // Matches a name such as "Adwaita-dark", but not one in all capitals.
    return prefer_dark || name.find("dark") != std::string::npos || name.find("Dark") != std::string::npos;
}

std::string GtkWindowControl::theme() const { return system_prefers_dark() ? "dark" : "light"; }

}  // namespace pixmoor::shell
