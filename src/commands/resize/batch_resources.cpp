#include "commands/resize/batch_resources.hpp"

#include <cstddef>
#include <mutex>

#include "platform/memory.hpp"
#include "processing/resample.hpp"

namespace pixmoor {
namespace {

struct RunningCount {
    // Held while the resources are set up or freed, so that a batch starting as the last one
    // ends finds them either freed or still there, never half freed.
    std::mutex mutex;
    std::size_t batches = 0;
};

RunningCount& running_count() {
    static RunningCount count;
    return count;
}

}  // namespace

BatchResources::BatchResources() {
    RunningCount& running = running_count();
    std::lock_guard lock(running.mutex);
    if (running.batches++ == 0) platform::serve_blocks_from_reused_pages();
}

BatchResources::~BatchResources() {
    RunningCount& running = running_count();
    std::lock_guard lock(running.mutex);
    if (--running.batches > 0) return;
    forget_recent_weight_tables();
    platform::release_kept_blocks();
}

}  // namespace pixmoor
