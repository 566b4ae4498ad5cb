#pragma once

#include <glib.h>

#include <string>

namespace pixmoor::shell {

// A copy of a text GLib handed over, which is freed; empty for null.
inline std::string owned_text(gchar* text) {
    std::string copy = text != nullptr ? text : "";
    g_free(text);
    return copy;
}

}  // namespace pixmoor::shell
