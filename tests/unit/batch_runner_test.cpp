/*
 * Checks how a request becomes jobs, what a batch reports while it runs, and how the worker pool
 * schedules its calls. The job and summary tests are plain function calls that touch no files. The
 * BatchRun tests write small JPEGs to a temporary folder, call run_batch with a two-thread pool
 * and a RecordingSink, and read the recorded events once it has returned. The pool tests drive
 * for_each_index directly and observe its calls through shared counters or a locked list.
 */
#include "commands/resize/batch_runner.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#include "processing/encoder/jpeg_encoder.hpp"
#include "support/recording_sink.hpp"
#include "support/temp_folder.hpp"

namespace pixmoor {
namespace {

// Fields not set here, such as heic_skipped and format_only, keep the defaults of ResizeRequest;
// tests that need them set them afterwards.
ResizeRequest request_for(std::vector<std::string> files, std::vector<std::uint32_t> sizes) {
    ResizeRequest request;
    request.files = std::move(files);
    request.sizes = std::move(sizes);
    request.output_format = "jpeg";
    request.quality = 85;
    request.resample = "lanczos3";
    return request;
}

TEST(BatchJobs, OneJobPerFileWithEverySize) {
    ResizeRequest request = request_for({"/a.jpg", "/b.jpg"}, {800, 1920});
    const auto jobs = build_jobs(request);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].path, "/a.jpg");
    EXPECT_EQ(jobs[1].path, "/b.jpg");
    for (const auto& job : jobs) EXPECT_EQ(job.sizes, (std::vector<OutputSize>{800, 1920}));

    // format_only replaces the requested sizes with the single size 0, so 800 and 1920 no longer
    // appear in the jobs.
    request.format_only = true;
    request.files.push_back("/c.jpg");
    const auto format_jobs = build_jobs(request);
    ASSERT_EQ(format_jobs.size(), 3u);
    for (const auto& job : format_jobs) EXPECT_EQ(job.sizes, (std::vector<OutputSize>{0}));
    // No sizes means no jobs, even with a file listed. A size given twice is kept twice, unlike a
    // repeated file.
    EXPECT_TRUE(build_jobs(request_for({"/a.jpg"}, {})).empty());
    EXPECT_EQ(build_jobs(request_for({"/a.jpg"}, {800, 800}))[0].sizes.size(), 2u);
}

TEST(BatchJobs, AFileListedAgainRunsOnce) {
    std::vector<std::string> files(3000, "/p/a.jpg");
    // The other spellings go in after the first entry, so the plain one is met first and is the
    // one kept. The 3004 entries come down to three jobs, in order of first appearance.
    files.insert(files.begin() + 1, {"/p//a.jpg", "/p/./a.jpg", "/p/b.jpg", "/q/../p/a.jpg"});
    const auto jobs = build_jobs(request_for(files, {800}));
    std::vector<std::string> paths;
    for (const auto& job : jobs) paths.push_back(job.path);
    // ".." is not resolved: through a link it may lead elsewhere.
    EXPECT_EQ(paths, (std::vector<std::string>{"/p/a.jpg", "/p/b.jpg", "/q/../p/a.jpg"}));
}

TEST(BatchSummary, ExactLine) {
    // The rate is files done over seconds: 6 / 1.5 = 4.0. The skipped count is printed twice, the
    // second time as the HEIC count.
    EXPECT_EQ(summary_text(6, 2, 1, 0, 1.5),
              "完了: 6件処理 / 2件スキップ（HEIC:2含む）/ 1件エラー / AdobeRGB:0件  合計 1.50s (4.0 files/s)");
    // 0.0004 s rounds to 0.00 in the text, and the rate with nothing done is 0.0.
    EXPECT_EQ(summary_text(0, 3, 0, 0, 0.0004),
              "完了: 0件処理 / 3件スキップ（HEIC:3含む）/ 0件エラー / AdobeRGB:0件  合計 0.00s (0.0 files/s)");
}

class BatchRun : public ::testing::Test {
protected:
    // Runs before each BatchRun test, in a folder of its own, and writes three identical grey
    // 64x40 JPEGs.
    void SetUp() override {
        Rgb8Image image{64, 40, PixelBuffer(64 * 40 * 3, 128)};
        const Bytes jpeg = encode_jpeg(image, 90, {}).value();
        for (const char* name : {"one.jpg", "two.jpg", "three.jpg"}) {
            std::ofstream(dir_ / name, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
        }
    }
    std::string path(const char* name) const { return temp_.file(name); }
    TempFolder temp_;
    // Refers into temp_, so it must stay declared after it: members are initialised in declaration
    // order.
    const std::filesystem::path& dir_ = temp_.path();
};

TEST_F(BatchRun, EveryJobReportsOnceThenCompletionLast) {
    WorkerPool pool(2);
    RecordingSink sink;
    // Three files at two sizes make six units of work. missing.jpg is not created, so both of its
    // sizes fail, yet they count towards done and total; the skipped HEIC files do not.
    ResizeRequest request = request_for({path("one.jpg"), path("two.jpg"), path("missing.jpg")}, {32, 16});
    request.heic_skipped = 2;
    run_batch(request, pool, sink, BatchControl(7));

    ASSERT_EQ(sink.events.size(), 7u);
    // Two workers may finish in any order, so the values are collected in a set. Six events giving
    // six distinct values shows that no count was repeated.
    std::set<std::uint32_t> done_values;
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(sink.events[i].first, "resize://progress");
        const Json payload = Json::parse(sink.events[i].second);
        done_values.insert(payload["done"].get<std::uint32_t>());
        EXPECT_EQ(payload["total"], 6);
        EXPECT_EQ(payload["batch_id"], 7);
        // Looks at the raw text because the order of the keys is being checked, which reading
        // values by key would not show.
        EXPECT_EQ(sink.events[i].second.find("{\"done\":"), 0u) << "keys in order: " << sink.events[i].second;
        // Added after the first four: the file written (none for a failure) and whether it was skipped.
        const bool failed = payload["current_file"] == "missing.jpg";
        EXPECT_EQ(payload["output"].is_null(), failed) << sink.events[i].second;
        EXPECT_EQ(sink.events[i].second.find(",\"batch_id\":7,\"output\":") != std::string::npos, true);
    }
    EXPECT_EQ(done_values, (std::set<std::uint32_t>{1, 2, 3, 4, 5, 6}));

    EXPECT_EQ(sink.events[6].first, "resize://complete");
    const std::string& complete = sink.events[6].second;
    // rfind from position 0 matches at the start of the text or not at all. The elapsed time
    // varies from run to run, so the check below looks for its key without a value.
    EXPECT_EQ(complete.rfind("{\"done\":6,\"skipped\":2,\"errors\":[{\"file\":", 0), 0u) << complete;
    EXPECT_NE(complete.find("\"elapsed_ms\":"), std::string::npos);
    EXPECT_NE(complete.find(",\"adobe_rgb_count\":0,\"total\":6,\"cancelled\":false,\"batch_id\":7,\"warnings\":[],"
                            "\"skipped_existing\":0}"),
              std::string::npos)
        << "keys added after the first five: " << complete;
    const Json payload = Json::parse(complete);
    ASSERT_EQ(payload["errors"].size(), 2u) << "one entry per failed size";
    EXPECT_EQ(payload["errors"][0]["file"], path("missing.jpg"));
    EXPECT_EQ(payload["errors"][0]["reason"], "No such file or directory (os error 2)");
    // Outputs go to a folder per format and size beside the source files, under the source's name.
    EXPECT_TRUE(std::filesystem::exists(dir_ / "JPEG_32px" / "one.jpg"));
    EXPECT_TRUE(std::filesystem::exists(dir_ / "JPEG_16px" / "two.jpg"));
}

TEST_F(BatchRun, NoJobsStillCompletes) {
    WorkerPool pool(2);
    RecordingSink sink;
    ResizeRequest request = request_for({}, {800});
    request.heic_skipped = 3;
    run_batch(request, pool, sink, BatchControl(1));
    // With no jobs there is no progress event, but the completion still arrives and carries the
    // skipped count from the request.
    ASSERT_EQ(sink.events.size(), 1u);
    const Json payload = Json::parse(sink.events[0].second);
    EXPECT_EQ(payload["done"], 0);
    EXPECT_EQ(payload["skipped"], 3);
    EXPECT_TRUE(payload["errors"].empty());
}

TEST(WorkerPoolSize, ClampedToTwoToEight) {
    // 0 is what std::thread::hardware_concurrency returns when the count is unknown; it gives 4
    // threads, not the lower limit of 2.
    const std::pair<unsigned, unsigned> cases[] = {{0, 4}, {1, 2}, {2, 2}, {6, 6}, {12, 8}, {16, 8}};
    for (auto [processors, threads] : cases) EXPECT_EQ(worker_pool_size(processors), threads) << processors;
}

TEST(WorkerPool, NeverRunsMoreThanItsSize) {
    WorkerPool pool(3);
    std::atomic<int> running{0}, peak{0};
    pool.for_each_index(60, [&](std::size_t) {
        const int now = ++running;
        int seen = peak.load();
        // Raises peak to now unless it is already as high. A failed exchange reloads seen, so if
        // another call has stored 3 meanwhile, a call with now at 3 stops.
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
        // Holds each call open long enough for others to overlap it; otherwise peak could stay at
        // 1.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        --running;
    });
    EXPECT_LE(peak.load(), 3);
    // Asks for two and not three, since full overlap depends on how the system schedules the
    // threads.
    EXPECT_GE(peak.load(), 2);
}

TEST(WorkerPool, StartsTheCallsInIndexOrder) {
    // While the first call holds one worker, the other must take the rest from the front, one after
    // another: a pool that hands a worker the far half of the range would leave the first ones last.
    WorkerPool pool(2);
    std::mutex mutex;
    std::condition_variable all_others_ended;
    std::vector<std::size_t> others;
    pool.for_each_index(6, [&](std::size_t i) {
        std::unique_lock lock(mutex);
        if (i == 0) {
            // Waiting releases the mutex, which lets the other calls append. The time limit turns
            // a pool that cannot run them meanwhile into a failed comparison, not a hang.
            all_others_ended.wait_for(lock, std::chrono::seconds(5), [&] { return others.size() == 5; });
            return;
        }
        // Calls 1 to 5 run on the one free worker, so the order of the appends is the order in
        // which they were started.
        others.push_back(i);
        all_others_ended.notify_all();
    });
    EXPECT_EQ(others, (std::vector<std::size_t>{1, 2, 3, 4, 5}));
}

}  // namespace
}  // namespace pixmoor
