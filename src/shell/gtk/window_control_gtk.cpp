#include "shell/gtk/window_control_gtk.hpp"

#include "shell/gtk/glib_text.hpp"

namespace pixmoor::shell {

std::string GtkWindowControl::theme() const {
    GtkSettings* settings = gtk_settings_get_default();
    gboolean prefer_dark = FALSE;
    gchar* theme_name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme_name, nullptr);
    const std::string name = owned_text(theme_name);
    const bool dark = prefer_dark || name.find("dark") != std::string::npos || name.find("Dark") != std::string::npos;
    return dark ? "dark" : "light";
}

}  // namespace pixmoor::shell
