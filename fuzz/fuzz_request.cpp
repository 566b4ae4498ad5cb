// The whole argument text of resize_images, as the window or pixmoor-invoke receives it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "commands/json_read.hpp"
#include "commands/resize/request.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pixmoor;
    const Json args = Json::parse(data, data + size, nullptr, false);
    if (args.is_discarded() || !args.is_object()) return 0;
    const auto found = args.find("req");
    if (found == args.end()) return 0;
    const auto request = read_resize_request(*found);
    // Every refusal names what was wrong.
    if (!request && request.error().empty()) std::abort();
    return 0;
}
