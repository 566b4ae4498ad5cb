#pragma once
// An event sink that keeps every event it is given, in the order they arrived, for the tests to
// read once the batch is over.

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
        std::lock_guard lock(mutex_);
        events.emplace_back(std::string(event), std::move(payload_json));
    }
    // Event name and payload text, exactly as emitted.
    std::vector<std::pair<std::string, std::string>> events;

private:
    std::mutex mutex_;
};

}  // namespace pixmoor
