#pragma once
// What the page may call across the bridge. Shell facilities are named
// "plugin:<group>|<operation>"; one of those that is not granted here is refused before any
// handler sees it. Other names belong to the program's own command table.

#include <span>
#include <string_view>

#include "base/result.hpp"

namespace pixmoor::shell {

struct AccessGroup {
    std::string_view prefix;  // "" for the program's own commands, else "plugin:<group>|"
    std::span<const std::string_view> operations;
};

// The whole access list of the window "main".
std::span<const AccessGroup> access_list();

bool is_shell_facility(std::string_view command);
bool is_granted(std::string_view command);

// Refuses a shell facility that the access list does not grant:
// "Command {} not allowed by ACL". Everything else passes.
Result<void> check_access(std::string_view command);

}  // namespace pixmoor::shell
