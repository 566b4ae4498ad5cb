#include "commands/resize/worker_pool.hpp"

#include <algorithm>
#include <atomic>

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

namespace pixmoor {

unsigned worker_pool_size(unsigned processors) {
    if (processors == 0) return 4;
    return std::clamp(processors, 2u, 8u);
}

struct WorkerPool::Arena {
    explicit Arena(unsigned threads)
        // Without this the library would cap the pool at the machine's processor count.
        : limit(tbb::global_control::max_allowed_parallelism, threads), arena(static_cast<int>(threads)) {
        arena.initialize();
    }
    tbb::global_control limit;
    tbb::task_arena arena;
};

WorkerPool::WorkerPool(unsigned threads) : threads_(threads) {
    try {
        arena_ = std::make_unique<Arena>(threads);
    } catch (...) {
        arena_.reset();
    }
}

WorkerPool::~WorkerPool() = default;

void WorkerPool::for_each_index(std::size_t count, const std::function<void(std::size_t)>& body) {
    if (!arena_) {
        for (std::size_t i = 0; i < count; ++i) body(i);
        return;
    }
    // One call per task: calls differ in cost by orders of magnitude, so no batching. The tasks
    // themselves run in whatever order the scheduler splits the range; each one takes the next
    // index from the counter, so the calls start in index order whichever task runs.
    std::atomic<std::size_t> next{0};
    arena_->arena.execute([&] {
        tbb::parallel_for(
            tbb::blocked_range<std::size_t>(0, count, 1),
            [&](const tbb::blocked_range<std::size_t>& range) {
                for (std::size_t n = range.size(); n > 0; --n) body(next.fetch_add(1, std::memory_order_relaxed));
            },
            tbb::simple_partitioner());
    });
}

}  // namespace pixmoor
