// Two batches at once in one process, sharing the one worker pool as two resize_images calls do.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "commands/resize/batch_runner.hpp"
#include "processing/encoder/jpeg_encoder.hpp"
#include "support/recording_sink.hpp"
#include "support/temp_folder.hpp"

namespace pixmoor {
namespace {

// Each batch has its own folder, sink and id, and the pool is the one thing passed to both. A job
// lost, counted twice or reported to the wrong batch shows in the counts below.
TEST(ConcurrentBatches, TwoBatchesOnOnePoolEachCountEveryJobOnce) {
    constexpr std::size_t kFiles = 60;
    const std::vector<std::uint32_t> sizes = {24, 16, 8};
    const TempFolder temp;
    const std::filesystem::path& root = temp.path();
    Rgb8Image image{40, 30, PixelBuffer(40 * 30 * 3, 90)};
    const Bytes jpeg = encode_jpeg(image, 90, {}).value();

    std::vector<ResizeRequest> requests(2);
    for (std::size_t batch = 0; batch < requests.size(); ++batch) {
        // Both batches use the same file names, so separate folders keep their outputs from
        // overwriting each other.
        const auto folder = root / std::to_string(batch);
        std::filesystem::create_directories(folder);
        for (std::size_t i = 0; i < kFiles; ++i) {
            const auto path = folder / ("image" + std::to_string(i) + ".jpg");
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
            requests[batch].files.push_back(path.string());
        }
        requests[batch].sizes = sizes;
        requests[batch].output_format = "jpeg";
        requests[batch].quality = 80;
        requests[batch].resample = "lanczos3";
        requests[batch].keep_metadata = "all";
    }

    WorkerPool pool(2);
    // Built at its final size because a RecordingSink holds a mutex and cannot be moved, so this
    // vector must not grow.
    std::vector<RecordingSink> recorders(2);
    std::vector<std::thread> callers;
    for (std::size_t batch = 0; batch < 2; ++batch) {
        // run_batch blocks until its batch is over, hence one thread per batch. The index is
        // captured by value because the loop changes it while the threads run.
        callers.emplace_back(
            [&, batch] { run_batch(requests[batch], pool, recorders[batch], BatchControl(batch + 1)); });
    }
    // The events are read without the sink's lock below, so both callers must have ended first.
    for (auto& caller : callers) caller.join();

    const std::size_t total = kFiles * sizes.size();
    for (std::size_t batch = 0; batch < 2; ++batch) {
        SCOPED_TRACE(batch);
        const auto& events = recorders[batch].events;
        // 60 files at 3 sizes give 180 progress events, and the completion makes 181.
        ASSERT_EQ(events.size(), total + 1);
        std::vector<int> seen(total + 1, 0);
        for (std::size_t i = 0; i < total; ++i) {
            ASSERT_EQ(events[i].first, "resize://progress");
            const Json progress = Json::parse(events[i].second);
            EXPECT_EQ(progress["total"], total);
            EXPECT_EQ(progress["batch_id"], batch + 1) << "events of the two batches told apart";
            const auto done = progress["done"].get<std::size_t>();
            // Must stop the test on a bad value, since done is used as an index next. Slot 0 of
            // seen stays unused because counting starts at 1.
            ASSERT_TRUE(done >= 1 && done <= total) << done;
            ++seen[done];
        }
        for (std::size_t done = 1; done <= total; ++done) EXPECT_EQ(seen[done], 1) << "done " << done;
        EXPECT_EQ(events.back().first, "resize://complete");
        const Json complete = Json::parse(events.back().second);
        EXPECT_EQ(complete["done"], total);
        EXPECT_TRUE(complete["errors"].empty()) << events.back().second;
        for (const auto size : sizes) {
            const auto outputs = root / std::to_string(batch) / ("JPEG_" + std::to_string(size) + "px");
            // Counts every entry in the folder, so a leftover temporary file would fail this as
            // well as a missing output.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outputs), {}), std::ptrdiff_t(kFiles));
        }
    }
}

}  // namespace
}  // namespace pixmoor
