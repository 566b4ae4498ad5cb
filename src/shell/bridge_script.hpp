#pragma once
// The page's side of the bridge, injected before any page script runs, and the two message
// shapes that cross it: a call {cmd, args} from the page, and batches of events to the page.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "commands/json_read.hpp"
#include "shell/page_channel.hpp"

namespace pixmoor::shell {

// Name of the page's message handler (window.webkit.messageHandlers.<name>).
inline constexpr std::string_view kMessageHandlerName = "pixmoor";

// The deepest nesting of arrays and objects a call may hold, the call object itself included. The
// page's deepest call, a resize request, nests four deep; nothing a command takes or keeps nests
// anywhere near this, and a call nested far deeper (a settings value, an event's payload) would
// overflow a stack where it is written out again or read by the page's script engine.
inline constexpr std::size_t kDeepestBridgeCall = 32;

// Defines window.__PIXMOOR__ with invoke(cmd, args) and listen(name, handler). invoke refuses a
// call nested deeper than kDeepestBridgeCall with the same text as parse_bridge_call, before the
// page's engine copies it into a message.
std::string_view bridge_script();

struct BridgeCall {
    std::string command;
    Json args;  // an empty object when the page sent none
};

// Reads a call as the page posted it, given as JSON text. Fails with "a bridge call may nest at
// most 32 levels deep" for a call nested deeper than kDeepestBridgeCall.
Result<BridgeCall> parse_bridge_call(std::string_view message_json);

// One script that hands the events to the page's listeners, in order.
std::string event_delivery_script(std::span<const PageEvent> events);

}  // namespace pixmoor::shell
