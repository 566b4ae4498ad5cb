#pragma once
// Memory advice for large pixel buffers.

#include <cstddef>

namespace pixmoor::platform {

// Asks the system to back the huge pages lying wholly inside [data, data + bytes) with huge
// pages; no memory beyond the range is taken, and the system may decline.
void advise_huge_pages(void* data, std::size_t bytes);

}  // namespace pixmoor::platform
