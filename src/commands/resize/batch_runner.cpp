/*
 * Takes a batch from its request to its completion event. Jobs are built and their output names
 * claimed in request order, then the files go to the pool largest first. As outputs end, a
 * callback updates the shared BatchState, writes a log line and emits progress. Counters are
 * atomic and both lists sit behind one mutex, because several files can run at once. Claims must
 * come before the pool starts, since the callback takes each claimed output back from the
 * settings.
 */
#include "commands/resize/batch_runner.hpp"

#include <algorithm>
#include <chrono>
#include <numeric>
#include <optional>
#include <unordered_set>

#include <fmt/format.h>

#include "base/path_text.hpp"
#include "commands/resize/batch_resources.hpp"
#include "commands/resize/job_settings.hpp"
#include "platform/files.hpp"
#include "platform/log.hpp"
#include "platform/platform.hpp"
#include "processing/process_file.hpp"

namespace pixmoor {
namespace {

using Clock = std::chrono::steady_clock;

// Drops the fraction instead of rounding: 1999.6 ms becomes 1999.
std::uint64_t whole_milliseconds(Clock::duration elapsed) {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// Handles one file. The callback reports each output as it ends, while findings about the file as
// a whole are logged after process_file has returned.
void run_and_report(const JobSettings& settings, const FileJob& job, BatchState& state, EventSink& events,
                    const BatchControl& control) {
    const std::string name = display_name(job.path);
    std::vector<OutputSize> skipped_sizes;  // written nowhere, so over no limit either
    const auto output_ended = [&](const OutputSize& size, const Result<void>& result, std::uint64_t elapsed_ms) {
        const std::string label = size_label(size);
        // The increment returns the new count, so two outputs that end together still get
        // different numbers, though their events may go out in either order. Failed and skipped
        // outputs are counted here too.
        const std::uint32_t done = ++state.done;
        // Only a successful result is looked up; after a failure this stays empty, and the
        // progress event then has no output path.
        const std::optional<WrittenOutput> written = result ? settings.outputs->take(job.path, size) : std::nullopt;
        if (written && written->skipped) {
            state.skipped_existing.fetch_add(1);
            skipped_sizes.push_back(size);
            platform::log_line(fmt::format("SKIP  {} → {}  {}", name, label, existing_output_text(written->path)));
        } else if (result) {
            platform::log_line(fmt::format("OK    {} → {}  {}ms", name, label, elapsed_ms));
            // Said only when the name is not the one asked for, so that who got which is clear.
            if (written && written->renamed)
                platform::log_line(fmt::format("NAMED {} → {}  {}", name, label, written->path));
        } else {
            platform::log_line(fmt::format("ERROR {} → {}  {}", name, label, result.error()));
            // Locked for the push alone, after the log line is written. The entry keeps the path
            // as the request gave it, not the display name used in the log.
            std::lock_guard lock(state.errors_mutex);
            state.errors.push_back({job.path, result.error(), result.kind()});
        }
        const bool skipped = written && written->skipped;
        // Failed and skipped outputs both send a null output; the skipped flag tells them apart.
        const ProgressPayload progress{.done = done,
                                       .total = state.total,
                                       .current_file = name,
                                       .batch_id = control.id(),
                                       .output = written && !skipped ? std::optional(written->path) : std::nullopt,
                                       .skipped = skipped};
        events.emit(kProgressEvent, to_json_text(progress));
    };
    const JobFindings findings = process_file(
        settings, job.path, job.sizes, [&control] { return control.cancelled(); }, output_ended);
    if (findings.wide_gamut) state.wide_gamut.fetch_add(1);
    if (findings.frames_left_out > 0) {
        platform::log_line(fmt::format("NOTE  {}  animated: the first frame was converted, the other {} left out", name,
                                       findings.frames_left_out));
    }
    if (findings.transcode_refused) {
        platform::log_line(
            fmt::format("NOTE  {}  not carried over from its JPEG coefficients ({}): encoded from its pixels", name,
                        *findings.transcode_refused));
    }
    for (const OversizedOutput& output : findings.oversized) {
        // The size is enough to identify an output here, because the request reader drops repeated
        // sizes and boxes, so one job has no two alike.
        if (std::ranges::find(skipped_sizes, output.size) != skipped_sizes.end()) continue;
        const std::string warning = oversized_text(output.file_bytes);
        platform::log_line(fmt::format("WARN  {} → {}  {}", name, size_label(output.size), warning));
        std::lock_guard lock(state.errors_mutex);
        state.warnings.push_back({job.path, warning});
    }
}

// The order in which the files start: the largest on disk first, a fair guess at the work a file
// takes, so that a batch does not end with one worker on a big photo while the others wait.
// Files that cannot be looked at fail fast and go last.
std::vector<std::size_t> largest_first(const std::vector<FileJob>& jobs) {
    // Sizes are looked up once, before sorting: the comparison then needs no file access, and its
    // answers stay consistent even if a file changes meanwhile.
    std::vector<std::uint64_t> bytes(jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) bytes[i] = platform::file_size(jobs[i].path).value_or(0);
    std::vector<std::size_t> order(jobs.size());
    // Indices are sorted, not the jobs, which have to keep request order for the claims. Files of
    // 10, 50 and 30 bytes give the order 1, 2, 0.
    std::iota(order.begin(), order.end(), std::size_t{0});
    // The stable sort leaves files of equal size in request order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return bytes[a] > bytes[b]; });
    return order;
}

}  // namespace

std::vector<FileJob> build_jobs(const ResizeRequest& request) {
    const std::vector<OutputSize> sizes = requested_sizes(request);
    std::vector<FileJob> jobs;
    // Without sizes there are no jobs; run_batch then has a total of 0 and still sends its
    // completion event.
    if (sizes.empty()) return jobs;
    jobs.reserve(request.files.size());
    // A file listed twice (dropped with its folder, or again and again) is converted once.
    std::unordered_set<std::string> listed;
    for (const std::string& file : request.files) {
        // Paths are compared in normal form, but the job keeps the spelling of the first listing,
        // which is what error entries show.
        if (listed.insert(normal_path(file)).second) jobs.push_back({file, sizes});
    }
    return jobs;
}

std::string oversized_text(std::uint64_t file_bytes) {
    // Adding 1023 before the division rounds up: 1,024,000 bytes give 1000, one byte more gives
    // 1001.
    return fmt::format("サイズ上限に収まりませんでした: {} KB", (file_bytes + 1023) / 1024);
}

Result<void> check_destination(const ResizeRequest& request) {
    // A request without an output folder has nothing to check here and passes.
    if (!request.output_dir) return {};
    const std::string& folder = *request.output_dir;
    switch (platform::path_kind(folder)) {
        case platform::PathKind::Folder: break;
        case platform::PathKind::Absent: return fail(fmt::format("出力先のフォルダーがありません: {}", folder));
        default: return fail(fmt::format("出力先はフォルダーではありません: {}", folder));
    }
    // Asked only once the path is known to be a folder, so a missing folder is reported as missing
    // and not as unwritable.
    if (!platform::folder_is_writable(folder))
        return fail(fmt::format("出力先のフォルダーに書き込めません: {}", folder));
    return {};
}

std::string existing_output_text(const std::string& path) {
    return fmt::format("既にあるため書きませんでした: {}", path);
}

std::string summary_text(std::uint32_t done, std::uint32_t heic_skipped, std::size_t errors, std::uint32_t wide_gamut,
                         double elapsed_seconds, std::uint32_t existing_skipped) {
    // The rate is in outputs: 3 files at 2 sizes each in 4 seconds give 1.5.
    const double per_second = static_cast<double>(done) / elapsed_seconds;
    // The counts overlap. Failed outputs and those kept out by an existing file are also in done,
    // and the HEIC count is part of the skipped one: 2 HEIC files and 3 existing outputs read as 5
    // skipped, HEIC 2.
    return fmt::format(
        "完了: {}件処理 / {}件スキップ（HEIC:{}含む）/ {}件エラー / AdobeRGB:{}件  合計 {:.2f}s ({:.1f} files/s)", done,
        heic_skipped + existing_skipped, heic_skipped, errors, wide_gamut, elapsed_seconds, per_second);
}

void run_batch(const ResizeRequest& request, WorkerPool& pool, EventSink& events, const BatchControl& control) {
    const auto started = Clock::now();
    platform::log_line(fmt::format("ワーカースレッド: {}", pool.size()));

    BatchState state;
    const std::vector<FileJob> jobs = build_jobs(request);
    // Counts outputs, not files: 3 files at 2 sizes make 6. It is a plain integer that the workers
    // read for their progress events, so it must be final before the pool starts.
    for (const FileJob& job : jobs) state.total += static_cast<std::uint32_t>(job.sizes.size());
    const JobSettings settings = job_settings_for(request);
    // In job order, before any job runs: the later of two outputs that meet is the one numbered.
    for (const FileJob& job : jobs) {
        settings.outputs->claim(settings.placement, settings.encode.format, settings.format_only, job.path, job.sizes);
    }

    const std::vector<std::size_t> order = largest_first(jobs);
    {
        // When this is the last batch running, its end frees what the batches shared.
        const BatchResources shared;
        // After a stop the remaining indices are still visited but return at once, so their
        // outputs never reach done. The lambda refers to locals of this function, so the call must
        // not return while jobs run. The enclosing block gives up the shared resources before the
        // completion event is sent.
        pool.for_each_index(order.size(), [&](std::size_t i) {
            if (control.cancelled()) return;
            run_and_report(settings, jobs[order[i]], state, events, control);
        });
    }

    // Read once every job has ended: a stop asked for later changed nothing.
    const bool cancelled = control.cancelled();
    const std::uint32_t done = state.done.load();
    std::vector<ErrorEntry> errors;
    std::vector<ErrorEntry> warnings;
    {
        // The lists are swapped out, not copied, and the lock is released before the logging and
        // the event.
        std::lock_guard lock(state.errors_mutex);
        errors.swap(state.errors);
        warnings.swap(state.warnings);
    }
    const std::uint32_t wide_gamut = state.wide_gamut.load();
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    const std::uint32_t existing_skipped = state.skipped_existing.load();
    platform::log_line(summary_text(done, request.heic_skipped, errors.size(), wide_gamut, seconds, existing_skipped));

    // The summary line needs the size of the error list, so it has to be written before the list
    // is moved away here. Elapsed time is read afresh and can be slightly above the seconds in
    // that line.
    const CompletePayload complete{.done = done,
                                   .skipped = request.heic_skipped + existing_skipped,
                                   .errors = std::move(errors),
                                   .elapsed_ms = whole_milliseconds(Clock::now() - started),
                                   .adobe_rgb_count = wide_gamut,
                                   .total = state.total,
                                   .cancelled = cancelled,
                                   .batch_id = control.id(),
                                   .warnings = std::move(warnings),
                                   .skipped_existing = existing_skipped};
    events.emit(kCompleteEvent, to_json_text(complete));
}

}  // namespace pixmoor
