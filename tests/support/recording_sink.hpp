#pragma once
// An event sink that keeps every event it is given, in the order they arrived, for the tests to
// read once the batch is over. A test can act in the middle of a batch through on_event.

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/event_sink.hpp"

namespace pixmoor {

class RecordingSink final : public EventSink {
public:
    void emit(std::string_view event, std::string payload_json) override {
        std::size_t count = 0;
        {
            std::lock_guard lock(mutex_);
            events.emplace_back(std::string(event), std::move(payload_json));
            count = events.size();
        }
        if (on_event) on_event(event, count);
    }
    // Event name and payload text, exactly as emitted.
    std::vector<std::pair<std::string, std::string>> events;
    // Called on the emitting thread after each event is kept, with the number kept so far.
    std::function<void(std::string_view event, std::size_t count)> on_event;

private:
    std::mutex mutex_;
};

}  // namespace pixmoor
