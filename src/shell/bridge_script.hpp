#pragma once
// The page's side of the bridge, injected before any page script runs, and the two message
// shapes that cross it: a call {cmd, args} from the page, and batches of events to the page.

#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "commands/json_read.hpp"
#include "shell/page_channel.hpp"

namespace pixmoor::shell {

// Name of the page's message handler (window.webkit.messageHandlers.<name>).
inline constexpr std::string_view kMessageHandlerName = "pixmoor";

// Defines window.__PIXMOOR__ with invoke(cmd, args) and listen(name, handler).
std::string_view bridge_script();

struct BridgeCall {
    std::string command;
    Json args;  // an empty object when the page sent none
};

// Reads a call as the page posted it, given as JSON text.
Result<BridgeCall> parse_bridge_call(std::string_view message_json);

// One script that hands the events to the page's listeners, in order.
std::string event_delivery_script(std::span<const PageEvent> events);

}  // namespace pixmoor::shell
