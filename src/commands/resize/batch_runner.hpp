#pragma once
// Turns a request into jobs, runs them on the worker pool, keeps the shared counters and the
// error list, and ends every batch with its summary line and completion event.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "commands/event_sink.hpp"
#include "commands/resize/batch_events.hpp"
#include "commands/resize/request.hpp"
#include "commands/resize/running_batches.hpp"
#include "commands/resize/worker_pool.hpp"

namespace pixmoor {

struct ResizeJob {
    std::shared_ptr<const std::string> path;  // shared by all jobs of one file
    std::uint32_t size = 0;
    bool first_of_file = false;
};

struct BatchState {
    std::atomic<std::uint32_t> done{0};
    std::atomic<std::uint32_t> wide_gamut{0};
    std::mutex errors_mutex;
    std::vector<ErrorEntry> errors;
    std::uint32_t total = 0;
};

// File-major: for each file, one job per size (the first marked first-of-file); in
// format-only mode one job of size 0 per file.
std::vector<ResizeJob> build_jobs(const ResizeRequest& request);

// "[quorvel] 完了: ..." without the prefix, exactly as the summary line reads.
std::string summary_text(std::uint32_t done, std::uint32_t heic_skipped, std::size_t errors, std::uint32_t wide_gamut,
                         double elapsed_seconds);

// Runs the whole batch and returns after the completion event has been sent. Once `control` is
// cancelled no further job starts; the jobs already running finish and are counted.
void run_batch(const ResizeRequest& request, WorkerPool& pool, EventSink& events, const BatchControl& control);

}  // namespace pixmoor
