// The queue from the native half to the page: order kept across threads, events handed over
// in batches, and a batch's answer only after its completion event.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "commands/command_table.hpp"
#include "commands/resize/worker_pool.hpp"
#include "shell/page_channel.hpp"
#include "support/resize_request_json.hpp"

namespace pixmoor::shell {
namespace {

// What one drain handed over: "events:N" per batch of N events, "answer:ID" per answer.
struct Recorded {
    // The step list keeps how batches and answers were interleaved, which the two separate lists
    // below can't show.
    std::vector<std::string> steps;
    std::vector<PageEvent> events;
    std::vector<PageAnswer> answers;
};

// Appends to what recorded already holds, so one Recorded can gather several drains, as the
// threaded test needs. Both callbacks write to the same step list, so its order is the order in
// which the channel called them.
void drain_into(PageChannel& channel, Recorded& recorded) {
    channel.drain(
        [&](std::span<const PageEvent> events) {
            recorded.steps.push_back("events:" + std::to_string(events.size()));
            recorded.events.insert(recorded.events.end(), events.begin(), events.end());
        },
        [&](PageAnswer& answer) {
            // The id is read here, before the next line moves the answer away.
            recorded.steps.push_back("answer:" + std::to_string(answer.id));
            recorded.answers.push_back(std::move(answer));
        });
}

TEST(PageChannel, RunsOfEventsAreOneBatchAndAnswersKeepTheirPlace) {
    PageChannel channel;
    channel.listen("a");
    channel.listen("b");
    channel.emit("a", "1");
    channel.emit("b", "2");
    // Nobody listens to this name, so the event leaves no trace: the first batch counts 2, not 3.
    channel.emit("unheard", "x");
    channel.post_answer(7, std::string("null"));
    channel.emit("a", "3");
    channel.post_answer(8, fail("broken"));
    channel.post_answer(9, std::string("[]"));
    channel.emit("a", "4");
    channel.emit("a", "5");

    Recorded recorded;
    drain_into(channel, recorded);
    // Batches are cut by answers, not by event names: "1" for a and "2" for b share one batch,
    // answer 7 ends it, and "3" stands alone between answers 7 and 8. Answers 8 and 9 are
    // neighbours, and no empty batch appears between them.
    EXPECT_EQ(recorded.steps,
              (std::vector<std::string>{"events:2", "answer:7", "events:1", "answer:8", "answer:9", "events:2"}));
    std::vector<std::string> payloads;
    for (const auto& event : recorded.events) payloads.push_back(event.payload_json);
    EXPECT_EQ(payloads, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(recorded.answers[1].result.error(), "broken");

    Recorded nothing;
    drain_into(channel, nothing);
    EXPECT_TRUE(nothing.steps.empty());
}

TEST(PageChannel, WakesTheWindowOncePerDrain) {
    PageChannel channel;
    std::atomic<int> wakeups = 0;
    channel.set_wakeup([&] { ++wakeups; });
    channel.listen("e");
    for (int i = 0; i < 100; ++i) channel.emit("e", "{}");
    // The first of the 100 events wakes the window; the other 99 find a wakeup still pending.
    EXPECT_EQ(wakeups, 1);
    Recorded recorded;
    drain_into(channel, recorded);
    channel.emit("e", "{}");
    channel.post_answer(1, std::string("null"));
    // The drain rearms the wakeup, so the next event raises the count to 2. The answer after it
    // joins that pending wakeup, since events and answers share it.
    EXPECT_EQ(wakeups, 2);
}

TEST(PageChannel, EachThreadsEventsStayInOrderAndNoneIsLost) {
    PageChannel channel;
    channel.listen("n");
    std::atomic<bool> woken = false;
    channel.set_wakeup([&] { woken = true; });
    constexpr int kThreads = 4;
    constexpr int kEach = 5000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&channel, t] {
            // Each thread sends its own range, for example 10000 to 14999 for t = 2, so value /
            // kEach later names the sender.
            for (int i = 0; i < kEach; ++i) channel.emit("n", std::to_string(t * kEach + i));
        });
    }
    // Drain while the threads still send, as the window's idle source does.
    Recorded recorded;
    int drains = 0;
    while (recorded.events.size() < kThreads * kEach) {
        // The flag is cleared before draining. Cleared afterwards, it could wipe out the wakeup of
        // an event queued in between, and the loop might then wait forever.
        if (woken.exchange(false)) {
            drain_into(channel, recorded);
            ++drains;
        }
        std::this_thread::yield();
    }
    for (auto& thread : threads) thread.join();
    // With 20000 events received, fewer than 20000 drains means that at least one drain carried
    // several events.
    EXPECT_LT(drains, kThreads * kEach);
    // Starting at -1 lets thread 0's first value, 0, count as a rise.
    std::vector<int> last(kThreads, -1);
    for (const auto& event : recorded.events) {
        const int value = std::stoi(event.payload_json);
        const int thread = value / kEach;
        EXPECT_GT(value, last[thread]);
        last[thread] = value;
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(last[t], t * kEach + kEach - 1);
}

// The real resize_images command through the channel: its completion event is handed over
// before its answer, as the page must see it.
TEST(PageChannel, BatchAnswerFollowsItsCompletionEvent) {
    WorkerPool pool(2);
    PageChannel channel;
    const CommandTable commands = make_native_commands(pool, channel);
    channel.listen("resize://progress");
    channel.listen("resize://complete");
    std::promise<void> answered;
    channel.set_wakeup([] {});

    // With an empty first list the command sends the completion event and no progress event, hence
    // "events:1" below although both names are listened to.
    Json request = resize_request_json({}, {800});
    request["heic_skipped"] = 3;
    commands.invoke("resize_images", {{"req", request}}, [&](Result<std::string> result) {
        // The answer is queued before the promise is set, so the drain after the wait is sure to
        // find it.
        channel.post_answer(42, std::move(result));
        answered.set_value();
    });
    answered.get_future().wait();

    Recorded recorded;
    drain_into(channel, recorded);
    ASSERT_EQ(recorded.steps, (std::vector<std::string>{"events:1", "answer:42"}));
    EXPECT_EQ(recorded.events[0].name, "resize://complete");
    EXPECT_EQ(Json::parse(recorded.events[0].payload_json)["skipped"], 3);
    EXPECT_EQ(recorded.answers[0].result.value(), "null");
}

TEST(PageChannel, ListenersCanBeRemovedOneByOne) {
    PageChannel channel;
    const ListenerId first = channel.listen("e");
    const ListenerId second = channel.listen("e");
    EXPECT_NE(first, second);
    EXPECT_TRUE(channel.unlisten("e", first));
    EXPECT_FALSE(channel.unlisten("e", first));
    channel.emit("e", "1");
    EXPECT_TRUE(channel.unlisten("e", second));
    channel.emit("e", "2");
    channel.listen("e");
    channel.forget_listeners();
    channel.emit("e", "3");
    Recorded recorded;
    drain_into(channel, recorded);
    // Listeners count when an event is emitted, not when it is drained: "1" arrives although no
    // listener is left by now, while "2" and "3" were emitted with nobody listening.
    ASSERT_EQ(recorded.events.size(), 1u);
    EXPECT_EQ(recorded.events[0].payload_json, "1");
}

}  // namespace
}  // namespace pixmoor::shell
