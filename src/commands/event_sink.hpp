#pragma once
// The only way out of a running command: named events with a JSON payload. The window posts
// them to the page; pixmoor-invoke prints them.

#include <string>
#include <string_view>

namespace pixmoor {

class EventSink {
public:
    virtual ~EventSink() = default;
    // Called from any thread; must not throw. Delivery failures are the sink's own business.
    virtual void emit(std::string_view event, std::string payload_json) = 0;
};

}  // namespace pixmoor
