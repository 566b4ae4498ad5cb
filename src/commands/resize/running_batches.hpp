#pragma once
// The batches running in this process, each with its id and its stop request, so that one
// call can stop them while their jobs run on the shared worker pool.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace pixmoor {

// One batch's id and whether it has been asked to stop. Read by the batch's jobs on the
// worker threads, set from any thread.
class BatchControl {
public:
    explicit BatchControl(std::uint64_t id) : id_(id) {}

    std::uint64_t id() const { return id_; }
    // Jobs not started yet are not started; jobs already running finish.
    void cancel() { cancelled_.store(true); }
    bool cancelled() const { return cancelled_.load(); }

private:
    const std::uint64_t id_;
    std::atomic<bool> cancelled_{false};
};

class RunningBatches {
public:
    // A new batch with the next id (1, 2, ...), listed until the last copy of the returned
    // control is dropped.
    std::shared_ptr<BatchControl> start();
    // Asks every batch listed now to stop; a batch started later runs as usual.
    void cancel_all();

private:
    std::mutex mutex_;
    std::uint64_t next_id_ = 1;
    std::vector<std::weak_ptr<BatchControl>> batches_;
};

}  // namespace pixmoor
