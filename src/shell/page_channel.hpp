#pragma once
// Everything the native half sends to the page, in one ordered queue: events from any thread
// and the answers of calls that finish late. The window drains it on its own thread, handing
// each run of consecutive events over as one batch, so ten thousand progress events cost a
// few page updates instead of ten thousand, and a batch's completion event always reaches the
// page before the answer that follows it.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "commands/event_sink.hpp"

namespace pixmoor::shell {

using AnswerId = std::uint64_t;
using ListenerId = std::uint32_t;

struct PageEvent {
    std::string name;
    std::string payload_json;
};

struct PageAnswer {
    AnswerId id;
    Result<std::string> result;
};

class PageChannel final : public EventSink {
public:
    // Queues the event when the page listens to its name; otherwise it is dropped.
    void emit(std::string_view event, std::string payload_json) override;

    ListenerId listen(std::string event);
    // Whether that listener existed.
    bool unlisten(std::string_view event, ListenerId id);
    // A new page starts with no listeners.
    void forget_listeners();
    bool listens(std::string_view event);

    void post_answer(AnswerId id, Result<std::string> result);

    // Called on the posting thread whenever the queue goes from drained to holding something;
    // the window uses it to schedule drain() on its own thread. Set before anything is posted.
    void set_wakeup(std::function<void()> wakeup);

    // Takes everything queued so far and hands it over in order: each run of consecutive
    // events as one call of deliver_events, each answer by itself.
    void drain(const std::function<void(std::span<const PageEvent>)>& deliver_events,
               const std::function<void(PageAnswer&)>& deliver_answer);

private:
    void push(std::variant<PageEvent, PageAnswer> item);

    std::mutex mutex_;
    std::vector<std::variant<PageEvent, PageAnswer>> queue_;
    bool drain_pending_ = false;
    std::function<void()> wakeup_;
    std::map<std::string, std::set<ListenerId>, std::less<>> listeners_;
    ListenerId next_listener_ = 1;
};

}  // namespace pixmoor::shell
