#pragma once
// Turns a request into jobs, runs them on the worker pool, keeps the shared counters and the
// error list, and ends every batch with its summary line and completion event.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "commands/event_sink.hpp"
#include "commands/resize/batch_events.hpp"
#include "commands/resize/request.hpp"
#include "commands/resize/running_batches.hpp"
#include "commands/resize/worker_pool.hpp"

namespace pixmoor {

// One input file and the sizes to make of it: its outputs share one decode.
struct FileJob {
    std::string path;
    std::vector<OutputSize> sizes;  // a long edge of 0 alone in format-only mode
};

struct BatchState {
    std::atomic<std::uint32_t> done{0};
    std::atomic<std::uint32_t> wide_gamut{0};
    std::atomic<std::uint32_t> skipped_existing{0};  // outputs not written: a file stood at the name
    std::mutex errors_mutex;                         // guards the warnings as well
    std::vector<ErrorEntry> errors;
    std::vector<ErrorEntry> warnings;  // outputs written, but not as asked
    std::uint32_t total = 0;
};

// One job per file with the request's sizes (requested_sizes); in format-only mode the one size 0. A file with no
// size to make has no job; a file listed again (the same normal_path) has none either.
std::vector<FileJob> build_jobs(const ResizeRequest& request);

// Refuses a destination folder that is missing, is not a folder or may not be written into, with
// one text for the whole batch, before it starts: "出力先のフォルダーがありません: {path}",
// "出力先はフォルダーではありません: {path}", "出力先のフォルダーに書き込めません: {path}".
Result<void> check_destination(const ResizeRequest& request);

// "[quorvel] 完了: ..." without the prefix, exactly as the summary line reads. Outputs skipped
// because a file stood at their name count among the skipped, besides the HEIC files.
std::string summary_text(std::uint32_t done, std::uint32_t heic_skipped, std::size_t errors, std::uint32_t wide_gamut,
                         double elapsed_seconds, std::uint32_t existing_skipped = 0);

// The end of an output's SKIP line: "既にあるため書きませんでした: {path}".
std::string existing_output_text(const std::string& path);

// "サイズ上限に収まりませんでした: N KB": the warning for an output written over the size limit,
// N its size in KiB rounded up (so never the limit itself).
std::string oversized_text(std::uint64_t file_bytes);

// Runs the whole batch and returns after the completion event has been sent. Every output is
// counted, logged and reported on its own. Once `control` is cancelled no further output starts;
// the outputs already running finish and are counted.
void run_batch(const ResizeRequest& request, WorkerPool& pool, EventSink& events, const BatchControl& control);

}  // namespace pixmoor
