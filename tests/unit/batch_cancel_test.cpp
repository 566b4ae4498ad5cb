// Stopping batches: jobs not started stay unstarted, running ones finish whole, and the batch
// still ends with one completion event whose counts match the files on disk.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "commands/command_table.hpp"
#include "commands/resize/batch_runner.hpp"
#include "commands/resize/running_batches.hpp"
#include "processing/encoder/jpeg_encoder.hpp"
#include "support/recording_sink.hpp"
#include "support/resize_request_json.hpp"
#include "support/temp_folder.hpp"

namespace pixmoor {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProgress = "resize://progress";
constexpr const char* kComplete = "resize://complete";

// `count` copies of one small JPEG, and a request for all of them at one size.
class CancelBatch : public ::testing::Test {
protected:
    ResizeRequest request_for(std::size_t count) {
        Rgb8Image image{96, 64, PixelBuffer(96 * 64 * 3, 120)};
        const Bytes jpeg = encode_jpeg(image, 90, {}).value();
        ResizeRequest request;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string path = temp_.file("photo" + std::to_string(i) + ".jpg");
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
            request.files.push_back(path);
        }
        request.sizes = {48};
        request.output_format = "jpeg";
        request.quality = 85;
        request.resample = "lanczos3";
        request.keep_metadata = "all";
        return request;
    }

    fs::path outputs() const { return temp_.path() / "JPEG_48px"; }

    // Every file in the output folder, temporary ones included.
    std::set<std::string> written() const {
        std::set<std::string> names;
        if (!fs::exists(outputs())) return names;
        for (const auto& entry : fs::directory_iterator(outputs())) names.insert(entry.path().filename().string());
        return names;
    }

    TempFolder temp_;
};

std::vector<Json> payloads(const RecordingSink& sink, const char* event) {
    std::vector<Json> found;
    for (const auto& [name, payload] : sink.events) {
        if (name == event) found.push_back(Json::parse(payload));
    }
    return found;
}

TEST_F(CancelBatch, NoJobStartsAfterTheStopAndRunningOnesFinishWhole) {
    WorkerPool pool(2);
    RecordingSink sink;
    BatchControl control(3);
    const ResizeRequest request = request_for(60);
    // Asked on the worker that sends the third progress event: at that moment at most one other
    // job is running (two workers), so the batch ends with three or four jobs done.
    sink.on_event = [&](std::string_view event, std::size_t count) {
        if (event == kProgress && count == 3) control.cancel();
    };
    run_batch(request, pool, sink, control);

    ASSERT_EQ(sink.events.back().first, kComplete);
    const Json complete = Json::parse(sink.events.back().second);
    const std::vector<Json> progress = payloads(sink, kProgress);
    EXPECT_EQ(sink.events.size(), progress.size() + 1) << "one completion, last";
    const auto done = complete["done"].get<std::size_t>();
    EXPECT_TRUE(done == 3 || done == 4) << done;
    EXPECT_EQ(complete["total"], 60);
    EXPECT_EQ(complete["cancelled"], true);
    EXPECT_EQ(complete["batch_id"], 3);
    EXPECT_TRUE(complete["errors"].empty());

    EXPECT_EQ(progress.size(), done);
    std::set<std::uint32_t> done_values;
    std::set<std::string> reported;
    for (const Json& p : progress) {
        done_values.insert(p["done"].get<std::uint32_t>());
        reported.insert(p["current_file"].get<std::string>());
        EXPECT_EQ(p["total"], 60);
        EXPECT_EQ(p["batch_id"], 3);
    }
    EXPECT_EQ(done_values.size(), done);
    EXPECT_EQ(*done_values.rbegin(), done) << "done values are 1..done";
    // Exactly the reported jobs wrote a file, each whole, and no temporary file is left.
    EXPECT_EQ(written(), reported);
    for (const std::string& name : reported) {
        const std::string bytes = read_text((outputs() / name).string());
        ASSERT_GE(bytes.size(), 4u);
        EXPECT_EQ(bytes.substr(bytes.size() - 2), "\xFF\xD9") << name << " ends with its end-of-image marker";
    }
}

TEST_F(CancelBatch, StoppedBeforeItsFirstJobStillCompletes) {
    WorkerPool pool(2);
    RecordingSink sink;
    BatchControl control(1);
    control.cancel();
    ResizeRequest request = request_for(5);
    request.heic_skipped = 2;
    run_batch(request, pool, sink, control);

    ASSERT_EQ(sink.events.size(), 1u);
    const Json complete = Json::parse(sink.events[0].second);
    EXPECT_EQ(complete["done"], 0);
    EXPECT_EQ(complete["skipped"], 2);
    EXPECT_EQ(complete["total"], 5);
    EXPECT_EQ(complete["cancelled"], true);
    EXPECT_FALSE(fs::exists(outputs()));
}

TEST(RunningBatches, CancelReachesTheBatchesListedAtThatMoment) {
    RunningBatches batches;
    const auto first = batches.start();
    auto ended = batches.start();
    EXPECT_EQ(first->id(), 1u);
    EXPECT_EQ(ended->id(), 2u);
    ended.reset();  // a batch that has ended is forgotten

    batches.cancel_all();
    EXPECT_TRUE(first->cancelled());

    const auto later = batches.start();
    EXPECT_EQ(later->id(), 3u);
    EXPECT_FALSE(later->cancelled()) << "a batch started after the cancel runs";
    batches.cancel_all();
    EXPECT_TRUE(later->cancelled());
}

// Through the command table, as the page and pixmoor-invoke call it.
class CancelCommand : public CancelBatch {
protected:
    Result<std::string> call(const char* command, const Json& args = Json::object()) {
        std::promise<Result<std::string>> answer;
        commands_.invoke(command, args, [&](Result<std::string> result) { answer.set_value(std::move(result)); });
        return answer.get_future().get();
    }

    // Starts resize_images; the future holds its answer.
    std::future<Result<std::string>> start(const ResizeRequest& request) {
        auto answer = std::make_shared<std::promise<Result<std::string>>>();
        commands_.invoke("resize_images", {{"req", resize_request_json(request.files, request.sizes)}},
                         [answer](Result<std::string> result) { answer->set_value(std::move(result)); });
        return answer->get_future();
    }

    WorkerPool pool_{2};
    RecordingSink sink_;
    CommandTable commands_ = make_native_commands(pool_, sink_);
};

TEST_F(CancelCommand, WithNoBatchRunningAnswersNullAndDoesNothing) {
    EXPECT_EQ(call("cancel_resize").value(), "null");
    EXPECT_EQ(call("cancel_resize", {{"unexpected", 1}}).value(), "null");
    EXPECT_TRUE(sink_.events.empty());
}

TEST_F(CancelCommand, StopsEveryRunningBatchAndEachKeepsItsId) {
    ResizeRequest one = request_for(30);
    ResizeRequest two = one;
    for (std::string& file : two.files) {
        const fs::path path(file);
        const fs::path copy = path.parent_path() / ("b" + path.filename().string());
        fs::copy_file(path, copy);
        file = copy.string();
    }
    // Every progress event waits at the gate until the cancel has been made, so the two
    // workers stop after one job each at most and neither batch can end first.
    std::promise<void> first_held;
    std::promise<void> opened;
    const std::shared_future<void> gate = opened.get_future().share();
    sink_.on_event = [&](std::string_view event, std::size_t count) {
        if (event != kProgress) return;
        if (count == 1) first_held.set_value();
        gate.wait();
    };
    auto first = start(one);
    auto second = start(two);
    first_held.get_future().wait();
    ASSERT_EQ(call("cancel_resize").value(), "null");
    opened.set_value();
    ASSERT_EQ(first.get().value(), "null");
    ASSERT_EQ(second.get().value(), "null");

    const std::vector<Json> completes = payloads(sink_, kComplete);
    ASSERT_EQ(completes.size(), 2u);
    std::set<std::uint64_t> ids;
    std::size_t done = 0;
    for (const Json& complete : completes) {
        EXPECT_EQ(complete["cancelled"], true);
        EXPECT_EQ(complete["total"], 30);
        ids.insert(complete["batch_id"].get<std::uint64_t>());
        done += complete["done"].get<std::size_t>();
    }
    EXPECT_GE(done, 1u);
    EXPECT_LE(done, 2u);
    EXPECT_EQ(ids.size(), 2u) << "each batch has its own id";
    for (const Json& progress : payloads(sink_, kProgress)) {
        EXPECT_TRUE(ids.contains(progress["batch_id"].get<std::uint64_t>()));
    }
    EXPECT_EQ(written().size(), done);
}

}  // namespace
}  // namespace pixmoor
