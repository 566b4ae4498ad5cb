#pragma once
// The one owner of a job's pixel memory: the cap, what the job holds now, and whether the next
// allocation fits beside it. Each working-size estimate sits beside the allocation it describes
// (the resampler's in resample.hpp, a decoder's in its own file); the budget only adds them up.

#include <cstdint>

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

}  // namespace pixmoor
