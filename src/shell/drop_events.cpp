/*
 * Builds the JSON texts that accompany the drag events, with position_json giving each position
 * the same shape.
 */
#include "shell/drop_events.hpp"

#include "commands/json_read.hpp"

namespace pixmoor::shell {
namespace {

Json position_json(DropPosition position) { return {{"x", position.x}, {"y", position.y}}; }

// File names need not be valid UTF-8. Bad bytes become the replacement character, where the
// default handler would throw.
std::string dump(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

std::string paths_payload(const std::vector<std::string>& paths, DropPosition position) {
    return dump({{"paths", paths}, {"position", position_json(position)}});
}

std::string position_payload(DropPosition position) { return dump({{"position", position_json(position)}}); }

std::string leave_payload() { return "{}"; }

}  // namespace pixmoor::shell
