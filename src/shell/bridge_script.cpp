/*
 * Carries calls from the page to the native side and events back. In the page, invoke checks the
 * nesting and posts {cmd, args}, which parse_bridge_call reads from its JSON text. listen adds its
 * handler locally, then asks the native side to register, and removes the handler again if that
 * fails. event_delivery_script writes the statement that runs the page's deliver function, which
 * walks a copy of the handlers so that one may unsubscribe during delivery, and logs a handler's
 * exception without stopping the others.
 */
#include "shell/bridge_script.hpp"

#include <string>

#include <fmt/format.h>

namespace pixmoor::shell {
namespace {

// Errors of a call arrive as Error objects; the page sees their plain text. Listeners are
// registered on the page's side at once, so no event that the native side sends after its
// own registration can slip past them.
constexpr std::string_view kBridgeScript = R"JS((() => {
  "use strict";
  if (window.__PIXMOOR__) return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.pixmoor;
  if (!channel) return;
  const asText = (error) => (error instanceof Error ? error.message : String(error));
  // Whether arrays and objects nest more than `limit` deep; a value that holds itself does. The
  // engine copies a message recursively, and one nested tens of thousands deep crashes the page,
  // so such a call is refused before it is sent. A value reached again deeper is walked again,
  // so shared parts cost at most `limit` walks each.
  const deepest = @DEEPEST_CALL@;
  const nestsDeeperThan = (value, limit) => {
    const reached = new Map();
    const pending = [[value, 1]];
    while (pending.length > 0) {
      const [item, depth] = pending.pop();
      if (item === null || typeof item !== "object") continue;
      if (depth > limit) return true;
      if ((reached.get(item) ?? 0) >= depth) continue;
      reached.set(item, depth);
      for (const inner of Array.isArray(item) ? item : Object.values(item)) pending.push([inner, depth + 1]);
    }
    return false;
  };
  const invoke = (cmd, args) => {
    let sent;
    try {
      const message = { cmd: String(cmd), args: args === undefined || args === null ? {} : args };
      if (nestsDeeperThan(message, deepest)) {
        return Promise.reject(`a bridge call may nest at most ${deepest} levels deep`);
      }
      sent = channel.postMessage(message);
    } catch (error) {
      return Promise.reject(asText(error));
    }
    return sent.then((value) => value, (error) => Promise.reject(asText(error)));
  };
  const handlers = new Map();
  const listen = (event, handler) => {
    if (typeof handler !== "function") return Promise.reject("listen needs a handler function");
    const name = String(event);
    const entry = { handler };
    if (!handlers.has(name)) handlers.set(name, new Set());
    handlers.get(name).add(entry);
    const drop = () => {
      const entries = handlers.get(name);
      if (entries && entries.delete(entry) && entries.size === 0) handlers.delete(name);
    };
    return invoke("plugin:event|listen", { event: name }).then(
      (id) => {
        let listening = true;
        return () => {
          if (!listening) return;
          listening = false;
          drop();
          invoke("plugin:event|unlisten", { event: name, id }).catch(() => {});
        };
      },
      (error) => {
        drop();
        throw error;
      },
    );
  };
  const deliver = (events) => {
    for (const [name, payload] of events) {
      const entries = handlers.get(name);
      if (!entries) continue;
      for (const entry of [...entries]) {
        try {
          entry.handler(payload);
        } catch (error) {
          console.error(error);
        }
      }
    }
  };
  const fixed = (value) => ({ value, enumerable: false, writable: false, configurable: false });
  Object.defineProperty(window, "__PIXMOOR__", fixed(Object.freeze({ invoke, listen })));
  Object.defineProperty(window, "__PIXMOOR_DELIVER__", fixed(deliver));
})();
)JS";

}  // namespace

std::string_view bridge_script() {
    // Built on the first call and kept for the program's lifetime, so the returned view stays
    // valid.
    static const std::string script = [] {
        std::string text(kBridgeScript);
        const std::string_view token = "@DEEPEST_CALL@";
        // Puts the native limit into the script, which then reads "const deepest = 32;", so both
        // sides share one number. Only the first occurrence is replaced, and if the token were
        // missing from the script, replace would throw std::out_of_range.
        text.replace(text.find(token), token.size(), std::to_string(kDeepestBridgeCall));
        return text;
    }();
    return script;
}

Result<BridgeCall> parse_bridge_call(std::string_view message_json) {
    // The depth is checked on the raw text, before a Json tree is built from it.
    if (nests_deeper_than(message_json, kDeepestBridgeCall)) {
        return fail(fmt::format("a bridge call may nest at most {} levels deep", kDeepestBridgeCall));
    }
    // With exceptions turned off, malformed text yields a discarded value, which the next line
    // turns into an ordinary failure.
    const Json message = Json::parse(message_json, nullptr, false);
    if (message.is_discarded() || !message.is_object()) return fail("a bridge call must be an object {cmd, args}");
    const auto command = message.find("cmd");
    if (command == message.end() || !command->is_string()) return fail("a bridge call needs a command name in cmd");
    const auto args = message.find("args");
    BridgeCall call{command->get<std::string>(), Json::object()};
    // Absent or null args leave the empty object in place. Any other value, even an array or a
    // number, is passed on as it is, so whoever reads the arguments must check their kind.
    if (args != message.end() && !args->is_null()) call.args = *args;
    return call;
}

// Two events "a" with payload {} and "b" with an empty payload give the argument
// [["a",{}],["b",null]]. An empty span still gives a valid call, with an empty list.
std::string event_delivery_script(std::span<const PageEvent> events) {
    // The guard makes the script do nothing in a page where the bridge script has not defined the
    // function.
    std::string script = "window.__PIXMOOR_DELIVER__&&window.__PIXMOOR_DELIVER__([";
    bool first = true;
    for (const PageEvent& event : events) {
        if (!first) script += ',';
        first = false;
        script += '[';
        // Dumping the name as JSON quotes and escapes it for the script; invalid UTF-8 is replaced
        // where dump would otherwise throw.
        script += Json(event.name).dump(-1, ' ', false, Json::error_handler_t::replace);
        script += ',';
        // The payload goes in verbatim, so it must already be valid JSON. A malformed one would be
        // a syntax error for the whole script, and none of the batch's events would arrive.
        script += event.payload_json.empty() ? std::string("null") : event.payload_json;
        script += ']';
    }
    script += "]);";
    return script;
}

}  // namespace pixmoor::shell
