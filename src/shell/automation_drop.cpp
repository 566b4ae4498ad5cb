/*
 * Recognises the test-only drop command and reads its arguments into an InjectedDrop. Bad
 * arguments come back as a Failure that names the offending key and the command.
 */
#include "shell/automation_drop.hpp"

#include <fmt/format.h>

#include "shell/app_config.hpp"

namespace pixmoor::shell {
namespace {

Failure invalid_drop(std::string_view key, std::string_view message) {
    return fail(fmt::format("invalid args `{}` for command `{}`: {}", key, kAutomationDropCommand, message));
}

}  // namespace

bool takes_injected_drop(std::string_view command, bool automation) {
    return automation && command == kAutomationDropCommand;
}

Result<InjectedDrop> read_injected_drop(const Json& args) {
    if (!args.is_object() || !args.contains("paths")) return invalid_drop("paths", "missing field `paths`");
    auto paths = read_string_list(args["paths"]);
    if (!paths) return invalid_drop("paths", paths.error());
    // Without a position the drop lands at half the configured window size: 760 by 820 gives (380,
    // 410).
    InjectedDrop drop{std::move(paths).value(), {kMainWindow.width / 2.0, kMainWindow.height / 2.0}};
    if (args.contains("position")) {
        const Json& position = args["position"];
        // The order of the tests matters, since the keys may be indexed only once they are known
        // to exist. A position that is present but null is refused, not treated as absent.
        const bool numbers = position.is_object() && position.contains("x") && position.contains("y") &&
                             position["x"].is_number() && position["y"].is_number();
        if (!numbers) return invalid_drop("position", "expected {\"x\": number, \"y\": number}");
        drop.position = {position["x"].get<double>(), position["y"].get<double>()};
    }
    return drop;
}

}  // namespace pixmoor::shell
