/*
 * Decides which command names the page may call, from a fixed table of name prefixes and the
 * operations granted under each. is_granted looks a name up in that table, and check_access turns
 * a missing grant into an error, but only for names that start with the facility prefix. Other
 * names pass check_access even when the table lacks them.
 */
#include "shell/access_list.hpp"

#include <array>

#include <fmt/format.h>

namespace pixmoor::shell {
namespace {

constexpr std::string_view kFacilityPrefix = "plugin:";

constexpr std::array<std::string_view, 7> kProgramCommands{"open_folder",    "expand_paths",    "resize_images",
                                                           "cancel_resize",  "get_system_info", "get_settings_path",
                                                           "make_thumbnails"};

constexpr std::array<std::string_view, 14> kStoreOperations{"load",    "get_store", "set",    "get",  "has",
                                                            "delete",  "clear",     "reset",  "keys", "values",
                                                            "entries", "length",    "reload", "save"};

// Read-only queries, plus the two changes the page needs: maximize from the title bar and
// fitting the window to the page.
constexpr std::array<std::string_view, 16> kWindowOperations{
    "title",        "inner_size",   "outer_size",      "inner_position", "outer_position", "scale_factor",
    "is_maximized", "is_minimized", "is_fullscreen",   "is_focused",     "is_decorated",   "is_resizable",
    "is_visible",   "theme",        "toggle_maximize", "set_size"};

constexpr std::array<std::string_view, 4> kEventOperations{"listen", "unlisten", "emit", "emit_to"};

// Choosing files or folders to convert (and a destination folder) without dragging.
constexpr std::array<std::string_view, 1> kDialogOperations{"open"};

// Each prefix ends with its bar, so what follows it is the bare operation name. The spans point
// into the constant arrays above, which last as long as the program.
const std::array<AccessGroup, 5> kAccessList{{
    {"", kProgramCommands},
    {"plugin:store|", kStoreOperations},
    {"plugin:window|", kWindowOperations},
    {"plugin:event|", kEventOperations},
    {"plugin:dialog|", kDialogOperations},
}};

}  // namespace

std::span<const AccessGroup> access_list() { return kAccessList; }

bool is_shell_facility(std::string_view command) { return command.starts_with(kFacilityPrefix); }

bool is_granted(std::string_view command) {
    for (const AccessGroup& group : kAccessList) {
        // The group with the empty prefix would match any name, so it is tried only for names
        // outside the facilities. "plugin:store|get" skips it, matches the store prefix and is
        // compared as "get".
        if (group.prefix.empty() ? is_shell_facility(command) : !command.starts_with(group.prefix)) continue;
        const std::string_view operation = command.substr(group.prefix.size());
        // Operations must match in full: "plugin:store|" alone leaves an empty operation and is
        // not granted.
        for (std::string_view granted : group.operations) {
            if (operation == granted) return true;
        }
    }
    return false;
}

Result<void> check_access(std::string_view command) {
    if (is_shell_facility(command) && !is_granted(command)) {
        return fail(fmt::format("Command {} not allowed by ACL", command));
    }
    return {};
}

}  // namespace pixmoor::shell
