#include "processing/encoder/quality_search.hpp"

#include <optional>

namespace pixmoor {

Result<Bytes> encode_within_size(const EncodeAtQuality& encode_at, std::uint64_t max_bytes) {
    // Invariant: every quality below `low` fits (or low is 1), every quality above `high` does
    // not. Bisecting 1..100 settles it in ceil(log2(100)) = 7 encodes, each quality tried once.
    int low = 1;
    int high = 100;
    std::optional<Bytes> best_fit;
    std::optional<Bytes> lowest_quality;
    while (low <= high) {
        const int quality = low + (high - low + 1) / 2;
        auto encoded = encode_at(static_cast<std::uint8_t>(quality));
        if (!encoded) return encoded.failure();
        if (encoded->size() <= max_bytes) {
            best_fit = std::move(encoded).value();
            low = quality + 1;
        } else {
            if (quality == 1) lowest_quality = std::move(encoded).value();
            high = quality - 1;
        }
    }
    if (best_fit) return std::move(*best_fit);
    return std::move(*lowest_quality);
}

}  // namespace pixmoor
