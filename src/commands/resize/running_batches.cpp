/*
 * Keeps weak pointers, so the list never prolongs a batch's life; one mutex puts each start wholly
 * before or after a cancel.
 */
#include "commands/resize/running_batches.hpp"

namespace pixmoor {

std::shared_ptr<BatchControl> RunningBatches::start() {
    std::lock_guard lock(mutex_);
    // Ended batches leave the list at the next start.
    std::erase_if(batches_, [](const std::weak_ptr<BatchControl>& batch) { return batch.expired(); });
    auto control = std::make_shared<BatchControl>(next_id_++);
    batches_.push_back(control);
    return control;
}

void RunningBatches::cancel_all() {
    std::lock_guard lock(mutex_);
    for (const std::weak_ptr<BatchControl>& batch : batches_) {
        if (const auto control = batch.lock()) control->cancel();
    }
}

}  // namespace pixmoor
