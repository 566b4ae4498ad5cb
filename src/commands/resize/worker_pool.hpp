#pragma once
// The process-wide pool that runs the jobs of every batch: a fixed number of threads, made once
// at start-up.

#include <cstddef>
#include <functional>
#include <memory>

namespace pixmoor {

// Processors reported by the system, clamped to 2..8; 4 when the system reports 0.
unsigned worker_pool_size(unsigned processors);

class WorkerPool {
public:
    explicit WorkerPool(unsigned threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    unsigned size() const { return threads_; }

    // Runs body(0) .. body(count - 1), at most size() at once, and returns when all have ended.
    // The calls start in index order, each on the next worker to come free, so a caller that puts
    // its dearest work first keeps every worker busy to the end. Without a working pool the calls
    // run one after another on the calling thread.
    void for_each_index(std::size_t count, const std::function<void(std::size_t)>& body);

private:
    struct Arena;
    unsigned threads_;
    std::unique_ptr<Arena> arena_;
};

}  // namespace pixmoor
