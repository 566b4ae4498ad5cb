#pragma once
// A way in for end-to-end tests only: when the program runs with --automation, the page may
// ask the shell to report a drop of some paths, and the shell reports it through the very code
// a drag from another window goes through. Without --automation the name is refused like any
// other facility the access list does not grant.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "commands/json_read.hpp"
#include "shell/drop_events.hpp"

namespace pixmoor::shell {

inline constexpr std::string_view kAutomationDropCommand = "plugin:automation|drop";

struct InjectedDrop {
    std::vector<std::string> paths;
    DropPosition position;
};

// Whether a call is the injected drop and is taken as one: only when the program runs with
// --automation. Otherwise the call goes on to the access list, which refuses it.
bool takes_injected_drop(std::string_view command, bool automation);

// Reads {paths, position?}; without a position the drop lands in the middle of a window of
// the default size.
Result<InjectedDrop> read_injected_drop(const Json& args);

}  // namespace pixmoor::shell
