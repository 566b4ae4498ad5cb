#include "commands/resize/batch_runner.hpp"

#include <chrono>
#include <exception>
#include <new>

#include <fmt/format.h>

#include "base/log.hpp"
#include "processing/process_job.hpp"

namespace pixmoor {
namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t whole_milliseconds(Clock::duration elapsed) {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

JobSettings job_settings_for(const ResizeRequest& request) {
    JobSettings settings;
    settings.encode.output_format = request.output_format;
    settings.encode.quality = request.quality;
    settings.encode.jpeg = request.jpeg_opts;
    settings.encode.png = request.png_opts;
    settings.encode.webp = request.webp_opts;
    settings.encode.avif = request.avif_opts;
    settings.encode.quality_mode = request.quality_mode;
    settings.encode.target_kb = request.target_kb;
    settings.keep_metadata = request.keep_metadata;
    settings.format_only = request.format_only;
    settings.filter = request.resample == "lanczos3" ? ResampleFilter::Lanczos3 : ResampleFilter::Bilinear;
    return settings;
}

// A fault inside a job (an exception from a library or an allocation) ends that job only.
Result<void> run_contained(const JobSettings& settings, const JobInput& input, BatchState& state) {
    try {
        return process_job(settings, input, state.wide_gamut);
    } catch (const std::bad_alloc&) {
        return fail("Out of memory");
    } catch (const std::exception& error) {
        return fail(fmt::format("Internal error: {}", error.what()));
    } catch (...) {
        return fail("Internal error");
    }
}

void run_and_report(const JobSettings& settings, const ResizeJob& job, BatchState& state, EventSink& events) {
    const std::string name = display_name(*job.path);
    const auto started = Clock::now();
    const Result<void> outcome = run_contained(settings, {*job.path, job.size, job.first_of_file}, state);

    const std::uint32_t done = ++state.done;
    const std::uint64_t elapsed = whole_milliseconds(Clock::now() - started);
    if (outcome) {
        log_line(fmt::format("OK    {} → {}px  {}ms", name, job.size, elapsed));
    } else {
        log_line(fmt::format("ERROR {} → {}px  {}", name, job.size, outcome.error()));
        std::lock_guard lock(state.errors_mutex);
        state.errors.push_back({*job.path, outcome.error()});
    }
    events.emit(kProgressEvent, to_json_text(ProgressPayload{done, state.total, name}));
}

}  // namespace

std::vector<ResizeJob> build_jobs(const ResizeRequest& request) {
    std::vector<ResizeJob> jobs;
    for (const std::string& file : request.files) {
        auto path = std::make_shared<const std::string>(file);
        if (request.format_only) {
            jobs.push_back({path, 0, true});
            continue;
        }
        for (std::size_t i = 0; i < request.sizes.size(); ++i) {
            jobs.push_back({path, request.sizes[i], i == 0});
        }
    }
    return jobs;
}

std::string summary_text(std::uint32_t done, std::uint32_t heic_skipped, std::size_t errors,
                         std::uint32_t wide_gamut, double elapsed_seconds) {
    const double per_second = static_cast<double>(done) / elapsed_seconds;
    return fmt::format("完了: {}件処理 / {}件スキップ（HEIC:{}含む）/ {}件エラー / AdobeRGB:{}件  合計 {:.2f}s ({:.1f} files/s)",
                       done, heic_skipped, heic_skipped, errors, wide_gamut, elapsed_seconds, per_second);
}

void run_batch(const ResizeRequest& request, WorkerPool& pool, EventSink& events) {
    const auto started = Clock::now();
    log_line(fmt::format("ワーカースレッド: {}", pool.size()));

    BatchState state;
    const std::vector<ResizeJob> jobs = build_jobs(request);
    state.total = static_cast<std::uint32_t>(jobs.size());
    const JobSettings settings = job_settings_for(request);

    pool.for_each_index(jobs.size(), [&](std::size_t i) { run_and_report(settings, jobs[i], state, events); });

    const std::uint32_t done = state.done.load();
    std::vector<ErrorEntry> errors;
    {
        std::lock_guard lock(state.errors_mutex);
        errors.swap(state.errors);
    }
    const std::uint32_t wide_gamut = state.wide_gamut.load();
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    log_line(summary_text(done, request.heic_skipped, errors.size(), wide_gamut, seconds));

    CompletePayload complete{done, request.heic_skipped, std::move(errors),
                             whole_milliseconds(Clock::now() - started), wide_gamut};
    events.emit(kCompleteEvent, to_json_text(complete));
}

}  // namespace pixmoor
