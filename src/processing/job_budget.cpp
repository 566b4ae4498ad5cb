#include "processing/job_budget.hpp"

#include "processing/decode/decode.hpp"

namespace pixmoor {

Result<void> JobBudget::check(Dimensions stored, double bytes) const {
    if (!fits(bytes)) return image_too_large(stored.width, stored.height, held_ + bytes);
    return {};
}

}  // namespace pixmoor
