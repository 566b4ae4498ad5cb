// Thumbnails for the page's list: the text their pixels travel in, and a call superseded by a
// later one. What they show is checked through pixmoor-invoke (tests/cli/test_thumbnails.py).

#include "commands/thumbnails.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.hpp"
#include "support/recording_sink.hpp"

namespace pixmoor {
namespace {

TEST(Base64, EncodesEveryTailLength) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
        {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\xff\xfe\x00", 3), "//4A"},
    };
    for (const auto& [bytes, text] : cases) {
        const std::vector<std::uint8_t> raw(bytes.begin(), bytes.end());
        EXPECT_EQ(base64(raw), text) << bytes;
    }
}

TEST(Thumbnails, ACallSupersededByALaterOneStartsNoMoreFiles) {
    WorkerPool pool(2);
    RecordingSink events;
    ThumbnailRuns runs;
    const std::uint64_t first = runs.start();
    const std::uint64_t second = runs.start();
    EXPECT_TRUE(runs.superseded(first));
    EXPECT_FALSE(runs.superseded(second));

    const ThumbnailRequest request{{"/no/such/a.jpg", "/no/such/b.jpg"}, 64};
    const ThumbnailsMade superseded = make_thumbnails(request, pool, events, runs, first);
    EXPECT_TRUE(superseded.superseded);
    EXPECT_EQ(superseded.made + superseded.failed, 0u);
    EXPECT_TRUE(events.events.empty());

    // The latest call makes them all: here each fails, and says why.
    const ThumbnailsMade latest = make_thumbnails(request, pool, events, runs, second);
    EXPECT_FALSE(latest.superseded);
    EXPECT_EQ(latest.failed, 2u);
    ASSERT_EQ(events.events.size(), 2u);
    EXPECT_EQ(events.events[0].first, kThumbnailEvent);
}

}  // namespace
}  // namespace pixmoor
