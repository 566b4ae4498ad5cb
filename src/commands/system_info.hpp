#pragma once

#include <cstdint>

namespace pixmoor {

// The processor count, 1 when the system reports 0.
std::uint64_t cpu_core_count();

}  // namespace pixmoor
