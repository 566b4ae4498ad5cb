#pragma once
// What every running batch of the process shares: the C library's heap tuning, the pixel blocks
// kept for the next image, the recent resampling weight tables. Two batches may run at once, so
// none of them may clear these at its own end: they are set up when the first running batch
// starts and freed when the last running batch ends.

namespace pixmoor {

// Held by a batch for its whole run.
class BatchResources {
public:
    BatchResources();
    ~BatchResources();
    BatchResources(const BatchResources&) = delete;
    BatchResources& operator=(const BatchResources&) = delete;
};

}  // namespace pixmoor
