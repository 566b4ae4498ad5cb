/*
 * Passes the platform's processor count through a floor of one.
 */
#include "commands/system_info.hpp"
#include "platform/platform.hpp"

namespace pixmoor {

std::uint64_t cpu_core_count() { return platform::at_least_one_processor(platform::processor_count()); }

}  // namespace pixmoor
