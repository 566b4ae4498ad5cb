/*
 * Refuses a job's allocation that would pass the cap, and lets large encodes run one at a time in
 * the process. A waiter takes one shared flag under its mutex; destroying the turn it got clears
 * the flag and wakes one waiter.
 */
#include "processing/job_budget.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "processing/decode/decode.hpp"

namespace pixmoor {

Result<void> JobBudget::check(Dimensions stored, double bytes) const {
    if (!fits(bytes)) return image_too_large(stored.width, stored.height, held_ + bytes);
    return {};
}

namespace {

struct Turns {
    std::mutex mutex;
    std::condition_variable ended;
    bool taken = false;
};

Turns& large_encode_turns() {
    static Turns turns;
    return turns;
}

}  // namespace

Result<LargeEncodeTurn> LargeEncodeTurn::wait(const std::function<bool()>& stop_asked) {
    Turns& turns = large_encode_turns();
    std::unique_lock lock(turns.mutex);
    // A stop comes as a flag, not a notification: it is asked for between short waits.
    while (turns.taken) {
        // Asked only while another encode holds the turn: a free turn is taken without asking.
        if (stop_asked()) return fail("stopped", FailureKind::Stopped);
        turns.ended.wait_for(lock, std::chrono::milliseconds(50));
    }
    turns.taken = true;
    return LargeEncodeTurn();
}

LargeEncodeTurn::~LargeEncodeTurn() {
    // A moved-from turn holds nothing, so only its last owner clears the flag.
    if (!holds_) return;
    Turns& turns = large_encode_turns();
    {
        std::lock_guard lock(turns.mutex);
        turns.taken = false;
    }
    turns.ended.notify_one();
}

}  // namespace pixmoor
