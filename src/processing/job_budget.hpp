#pragma once
// The one owner of a job's pixel memory: the cap, what the job holds now, and whether the next
// allocation fits beside it. Each working-size estimate sits beside the allocation it describes
// (the resampler's in resample.hpp, a decoder's in its own file); the budget only adds them up.

#include <cstdint>
#include <functional>

#include "base/result.hpp"
#include "processing/image.hpp"

namespace pixmoor {

class JobBudget {
public:
    // Everything a job holds at once (the decoder's output and what the decoding library keeps
    // beside it, the conversion to RGB8, the upright copy, the resampler's tables and output)
    // stays within it, or the job fails with the "too large" text before the allocation that
    // would pass it. The input file's own bytes are not counted: their size is the file's, not
    // something a header can claim.
    static constexpr std::uint64_t kCap = 512ull << 20;

    // Whether `bytes` more fit beside what is held.
    bool fits(double bytes) const { return held_ + bytes <= static_cast<double>(kCap); }

    // Whether `bytes` more fit within half the cap: the margin a route keeps when it cannot stop
    // with the "too large" text part way, so that a job near the cap takes the route that can.
    bool fits_with_margin(double bytes) const { return held_ + bytes <= static_cast<double>(kCap) / 2; }

    // Nothing when `bytes` more fit; otherwise the "too large" text for the image the file stores
    // as `stored`, with what the job would hold.
    Result<void> check(Dimensions stored, double bytes) const;

    // Counts an allocation the job now holds, and one it has let go.
    void hold(double bytes) { held_ += bytes; }
    void release(double bytes) { held_ -= bytes; }

    double held() const { return held_; }

private:
    double held_ = 0;
};

// An encoder whose own working memory lies outside every job's budget (libjxl holds about 90 bytes
// a pixel while it encodes) may need more for one image than a job may hold at all: a 24-megapixel
// photo took the process to 2 GB. Such encodes take turns, one at a time in the process, so that a
// batch of large photos holds one of them at once rather than one per worker.
class LargeEncodeTurn {
public:
    // Whether an encode that holds `bytes` of its own must wait for its turn.
    static bool needed(double bytes) { return bytes > static_cast<double>(JobBudget::kCap); }

    // Waits until no other large encode runs, then holds the turn until destroyed. Asks
    // `stop_asked` while it waits; once that says so, gives up with a failure of kind Stopped.
    static Result<LargeEncodeTurn> wait(const std::function<bool()>& stop_asked);

    LargeEncodeTurn(LargeEncodeTurn&& other) noexcept : holds_(other.holds_) { other.holds_ = false; }
    LargeEncodeTurn& operator=(LargeEncodeTurn&&) = delete;
    ~LargeEncodeTurn();

private:
    LargeEncodeTurn() = default;
    bool holds_ = true;
};

}  // namespace pixmoor
