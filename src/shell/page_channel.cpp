/*
 * Collects events and answers from any thread in one queue and hands them over in order when
 * drained. One mutex guards the queue, the listeners and the wakeup, and is never held while a
 * callback runs, so callbacks may post again. drain_pending_ limits wakeups to one per drain.
 */
#include "shell/page_channel.hpp"

namespace pixmoor::shell {

void PageChannel::emit(std::string_view event, std::string payload_json) {
    {
        // The lock ends before push(), which takes the same non-recursive mutex.
        std::lock_guard lock(mutex_);
        const auto found = listeners_.find(event);
        if (found == listeners_.end() || found->second.empty()) return;
    }
    push(PageEvent{std::string(event), std::move(payload_json)});
}

ListenerId PageChannel::listen(std::string event) {
    std::lock_guard lock(mutex_);
    const ListenerId id = next_listener_++;
    listeners_[std::move(event)].insert(id);
    return id;
}

bool PageChannel::unlisten(std::string_view event, ListenerId id) {
    std::lock_guard lock(mutex_);
    const auto found = listeners_.find(event);
    if (found == listeners_.end()) return false;
    const bool removed = found->second.erase(id) > 0;
    // Dropping the empty set keeps listens() true only while a listener is left.
    if (found->second.empty()) listeners_.erase(found);
    return removed;
}

void PageChannel::forget_listeners() {
    std::lock_guard lock(mutex_);
    // next_listener_ runs on, so an id from the old page cannot match a listener of the new one.
    listeners_.clear();
}

bool PageChannel::listens(std::string_view event) {
    std::lock_guard lock(mutex_);
    return listeners_.contains(event);
}

void PageChannel::post_answer(AnswerId id, Result<std::string> result) { push(PageAnswer{id, std::move(result)}); }

void PageChannel::set_wakeup(std::function<void()> wakeup) {
    std::lock_guard lock(mutex_);
    wakeup_ = std::move(wakeup);
}

void PageChannel::push(std::variant<PageEvent, PageAnswer> item) {
    std::function<void()> wakeup;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(item));
        // A wakeup is already due, and its drain will take this item too.
        if (drain_pending_) return;
        drain_pending_ = true;
        wakeup = wakeup_;
    }
    if (wakeup) wakeup();
}

void PageChannel::drain(const std::function<void(std::span<const PageEvent>)>& deliver_events,
                        const std::function<void(PageAnswer&)>& deliver_answer) {
    std::vector<std::variant<PageEvent, PageAnswer>> items;
    {
        std::lock_guard lock(mutex_);
        items.swap(queue_);
        // Cleared together with the swap: an item posted from here on asks for a new wakeup.
        drain_pending_ = false;
    }
    std::vector<PageEvent> run;
    auto flush_events = [&] {
        if (run.empty()) return;
        deliver_events(run);
        run.clear();
    };
    for (auto& item : items) {
        if (auto* event = std::get_if<PageEvent>(&item)) {
            run.push_back(std::move(*event));
        } else {
            // Events queued before an answer go out first: event, event, answer, event becomes a
            // batch of two, the answer, then a batch of one.
            flush_events();
            deliver_answer(std::get<PageAnswer>(item));
        }
    }
    flush_events();
}

}  // namespace pixmoor::shell
