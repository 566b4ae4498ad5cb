#pragma once
// File drags over the window, as the page hears of them. Positions are in logical pixels from
// the top-left corner of the window's content.

#include <string>
#include <string_view>
#include <vector>

namespace pixmoor::shell {

inline constexpr std::string_view kDragEnterEvent = "pixmoor://drag-enter";
inline constexpr std::string_view kDragOverEvent = "pixmoor://drag-over";
inline constexpr std::string_view kDragDropEvent = "pixmoor://drag-drop";
inline constexpr std::string_view kDragLeaveEvent = "pixmoor://drag-leave";

struct DropPosition {
    double x = 0;
    double y = 0;
};

// {"paths": [...], "position": {"x", "y"}} for drag-enter and drag-drop.
std::string paths_payload(const std::vector<std::string>& paths, DropPosition position);
// {"position": {"x", "y"}} for drag-over.
std::string position_payload(DropPosition position);
// {} for drag-leave.
std::string leave_payload();

}  // namespace pixmoor::shell
