/*
 * Routes each command from the page to the settings stores, the window, the event channel, the
 * file dialog or the program's own command table. call() picks the target by the command's prefix
 * and passes the rest of the name on as the operation. Store, window and event operations return
 * their result at once as JSON text, while dialogs and program commands are given the reply itself
 * and may answer later. Failures travel the same way, through the reply.
 */
#include "shell/shell_commands.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "shell/access_list.hpp"
#include "shell/app_config.hpp"

namespace pixmoor::shell {
namespace {

// Lets read_argument fetch an argument of any JSON type unchanged.
Result<Json> read_any(const Json& value) { return value; }

// A window length: a number, rounded and kept within what a window system can show.
Result<int> read_window_length(const Json& value) {
    if (!value.is_number()) return invalid_type(value, "f64");
    const double length = value.get<double>();
    // NaN has to be stopped here, because std::clamp would pass it through to the rounding.
    if (!std::isfinite(length)) return invalid_type(value, "f64");
    // Clamping comes before rounding so that the result fits an int: 0.2 gives 1, 640.5 gives 641
    // and 100000 gives 32767.
    return static_cast<int>(std::lround(std::clamp(length, 1.0, 32767.0)));
}

// Compact JSON. Text that is not valid UTF-8 gets replacement characters, where the default
// handler would throw.
std::string dump(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The answer of operations with nothing to return: answers are JSON text, so it is the word null
// and not an empty string.
std::string none() { return "null"; }

Json size_json(WindowSize size) { return {{"width", size.width}, {"height", size.height}}; }
Json position_json(WindowPosition position) { return {{"x", position.x}, {"y", position.y}}; }

}  // namespace

// The stores, channel, window and command table are kept by reference and must outlive this
// object. dialogs may be null; opening a dialog then fails with a message.
ShellCommands::ShellCommands(const CommandTable& program_commands, SettingsStores& stores, PageChannel& channel,
                             WindowControl& window, DropInjector inject_drop, FileDialogs* dialogs)
    : program_commands_(program_commands),
      stores_(stores),
      channel_(channel),
      window_(window),
      inject_drop_(std::move(inject_drop)),
      dialogs_(dialogs) {}

void ShellCommands::call(std::string_view command, const Json& args, Reply reply) {
    // Tested before the access check, so an injected drop does not pass through check_access.
    if (takes_injected_drop(command, inject_drop_ != nullptr)) return reply(call_injected_drop(args));
    if (auto allowed = check_access(command); !allowed) return reply(allowed.failure());
    const auto facility = [&](std::string_view prefix) { return command.starts_with(prefix); };
    // The number is the prefix's length: "plugin:store|" has 13 characters, so "plugin:store|get"
    // leaves "get". Change the two together.
    if (facility("plugin:store|")) return reply(call_store(command, command.substr(13), args));
    if (facility("plugin:window|")) return reply(call_window(command, command.substr(14), args));
    if (facility("plugin:event|")) return reply(call_event(command, command.substr(13), args));
    // The reply is moved, not called, because the user's choice may arrive after this function has
    // returned.
    if (facility("plugin:dialog|")) return call_dialog(command, command.substr(14), args, std::move(reply));
    program_commands_.invoke(command, args, std::move(reply));
}

// load and get_store name a store by path; all other operations name it by the id that load gave
// out. command is the full name, used in error texts, and operation is the part after the prefix.
Result<std::string> ShellCommands::call_store(std::string_view command, std::string_view operation, const Json& args) {
    if (operation == "load") {
        auto path = read_argument(args, command, "path", &read_string);
        if (!path) return path.failure();
        auto id = stores_.load(*path);
        if (!id) return id.failure();
        return dump(*id);
    }
    if (operation == "get_store") {
        auto path = read_argument(args, command, "path", &read_string);
        if (!path) return path.failure();
        const auto id = stores_.find(*path);
        // Unlike load, this never creates a copy: a path not loaded yet answers null.
        return id ? dump(*id) : none();
    }

    // The id is read before the operation is looked at, so an unknown operation without a valid id
    // fails on the id.
    auto id = read_argument(args, command, "rid", &read_u32);
    if (!id) return id.failure();
    auto found = stores_.copy(*id);
    if (!found) return found.failure();
    SettingsCopy& copy = *found.value();
    auto key = [&]() { return read_argument(args, command, "key", &read_string); };

    if (operation == "get") {
        auto name = key();
        if (!name) return name.failure();
        const auto value = copy.get(*name);
        // A pair of value and presence: a stored theme gives ["dark",true], a missing key
        // [null,false].
        return dump(Json::array({value.value_or(Json()), value.has_value()}));
    }
    if (operation == "set") {
        auto name = key();
        if (!name) return name.failure();
        auto value = read_argument(args, command, "value", &read_any);
        if (!value) return value.failure();
        if (auto kept = copy.set(*name, std::move(value).value()); !kept) return kept.failure();
        return none();
    }
    if (operation == "has" || operation == "delete") {
        auto name = key();
        if (!name) return name.failure();
        // Both answer with a boolean: whether the key is there, or whether it was there to erase.
        return dump(operation == "has" ? copy.has(*name) : copy.erase(*name));
    }
    // Without default entries, a reset is a clear.
    if (operation == "clear" || operation == "reset") {
        copy.clear();
        return none();
    }
    if (operation == "keys") return dump(copy.keys());
    if (operation == "values") return dump(copy.values());
    if (operation == "entries") {
        Json entries = Json::array();
        // Each entry becomes a two-element array, as in [["quality",80],["theme","dark"]].
        for (auto& [name, value] : copy.entries()) entries.push_back(Json::array({name, value}));
        return dump(entries);
    }
    if (operation == "length") return dump(copy.length());
    if (operation == "reload") {
        if (auto reloaded = copy.reload(); !reloaded) return reloaded.failure();
        return none();
    }
    if (operation == "save") {
        if (auto saved = copy.save(); !saved) return saved.failure();
        return none();
    }
    return fail(fmt::format("Command {} not found", command));
}

Result<std::string> ShellCommands::call_window(std::string_view command, std::string_view operation, const Json& args) {
    if (operation == "set_size") {
        auto width = read_argument(args, command, "width", &read_window_length);
        if (!width) return width.failure();
        auto height = read_argument(args, command, "height", &read_window_length);
        if (!height) return height.failure();
        // Reached only when both lengths were read, so a bad height leaves the width alone too.
        window_.set_inner_size(*width, *height);
        return none();
    }
    if (operation == "toggle_maximize") {
        window_.toggle_maximize();
        return none();
    }
    if (operation == "title") return dump(window_.title());
    if (operation == "inner_size") return dump(size_json(window_.inner_size()));
    if (operation == "outer_size") return dump(size_json(window_.outer_size()));
    if (operation == "inner_position") return dump(position_json(window_.inner_position()));
    if (operation == "outer_position") return dump(position_json(window_.outer_position()));
    if (operation == "scale_factor") return dump(window_.scale_factor());
    if (operation == "theme") return dump(window_.theme());
    // One snapshot serves all the state queries below.
    const WindowFlags flags = window_.flags();
    if (operation == "is_maximized") return dump(flags.maximized);
    if (operation == "is_minimized") return dump(flags.minimized);
    if (operation == "is_fullscreen") return dump(flags.fullscreen);
    if (operation == "is_focused") return dump(flags.focused);
    if (operation == "is_decorated") return dump(flags.decorated);
    if (operation == "is_resizable") return dump(flags.resizable);
    if (operation == "is_visible") return dump(flags.visible);
    return fail(fmt::format("Command {} not found", command));
}

Result<std::string> ShellCommands::call_event(std::string_view command, std::string_view operation, const Json& args) {
    // Every event operation needs the event name, so it is read before the operation is chosen.
    auto event = read_argument(args, command, "event", &read_string);
    if (!event) return event.failure();
    if (operation == "listen") return dump(channel_.listen(*event));
    if (operation == "unlisten") {
        auto id = read_argument(args, command, "id", &read_u32);
        if (!id) return id.failure();
        // The result is dropped on purpose: removing a listener that is already gone also answers
        // null.
        channel_.unlisten(*event, *id);
        return none();
    }
    const auto payload = args.find("payload");
    // An event sent without a payload carries JSON null.
    const std::string payload_json = payload == args.end() ? none() : dump(*payload);
    if (operation == "emit") {
        channel_.emit(*event, payload_json);
        return none();
    }
    if (operation == "emit_to") {
        // The one window is the only target that exists; events for any other reach nobody.
        auto target = read_argument(args, command, "target", &read_any);
        if (!target) return target.failure();
        // The target may be an object with a label or the bare label itself; anything else
        // compares unequal and the event goes nowhere.
        const Json& label = target->is_object() && target->contains("label") ? (*target)["label"] : *target;
        if (label == kMainWindow.label) channel_.emit(*event, payload_json);
        return none();
    }
    return fail(fmt::format("Command {} not found", command));
}

void ShellCommands::call_dialog(std::string_view command, std::string_view operation, const Json& args, Reply reply) {
    if (operation != "open") return reply(fail(fmt::format("Command {} not found", command)));
    auto request = read_file_dialog_request(command, args);
    if (!request) return reply(request.failure());
    if (dialogs_ == nullptr) return reply(fail("the window has no file dialog"));
    // The callback owns the reply from here on, so every early failure above must answer before
    // this move.
    dialogs_->open(*request, [reply = std::move(reply)](Result<std::vector<std::string>> chosen) {
        if (!chosen) return reply(chosen.failure());
        reply(dump(*chosen));
    });
}

Result<std::string> ShellCommands::call_injected_drop(const Json& args) {
    auto drop = read_injected_drop(args);
    if (!drop) return drop.failure();
    // Calls the injector without testing it, so it must be set whenever call() routes a drop here;
    // call() passes that fact to takes_injected_drop.
    if (auto injected = inject_drop_(*drop); !injected) return injected.failure();
    return none();
}

}  // namespace pixmoor::shell
