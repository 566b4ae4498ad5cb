/*
 * Computes an output's dimensions, the window of the image it is made from, and how far a decoder
 * may shrink the image beforehand. Sizes apply to the image as seen, so for a quarter-turned image
 * the edges are swapped on the way in and the result is swapped back. Both the dimensions and the
 * window of a fill come from box_window, which keeps the output's shape and the cut in agreement.
 * decode_long_edge_needed combines the two results.
 */
#include "processing/output_size.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "processing/resample.hpp"

namespace pixmoor {
namespace {

// An edge times a factor, rounded half away from zero, within 1..UINT32_MAX.
std::uint32_t scaled(std::uint32_t edge, double factor) {
    const double rounded = std::round(double(edge) * factor);
    // Clamped before the cast, since converting a double outside the integer's range is undefined.
    // The lower limit of 1 comes last, so a 3000 x 1 image at a factor of 0.1 becomes 300 x 1.
    const double clamped = std::clamp(rounded, 0.0, double(std::numeric_limits<std::uint32_t>::max()));
    return std::max<std::uint32_t>(static_cast<std::uint32_t>(clamped), 1);
}

Dimensions swapped(Dimensions d) { return {d.height, d.width}; }

// Both edges by one factor, unless that would not shrink the image.
Dimensions shrunk_by(Dimensions image, double factor) {
    if (factor >= 1.0) return image;
    return {scaled(image.width, factor), scaled(image.height, factor)};
}

// The largest window of the box's proportions that `image` holds, as dimensions: one edge whole,
// the other cut.
Dimensions box_window(Dimensions image, std::uint32_t box_width, std::uint32_t box_height) {
    // Needs a box without zero edges. For a square box, 4000 x 3000 is wider than the box's shape
    // and gives 3000 x 3000. The min calls keep rounding from pushing the cut edge past the image.
    const double box_aspect = double(box_width) / double(box_height);
    if (double(image.width) > double(image.height) * box_aspect) {
        return {std::min(image.width, scaled(image.height, box_aspect)), image.height};
    }
    return {image.width, std::min(image.height, scaled(image.width, 1.0 / box_aspect))};
}

// The dimensions for an image seen upright.
Dimensions seen_dimensions(Dimensions seen, const OutputSize& size) {
    const double w = seen.width;
    const double h = seen.height;
    switch (size.mode) {
        case SizeMode::LongEdge: return target_dimensions(seen.width, seen.height, size.first);
        case SizeMode::Width: return shrunk_by(seen, double(size.first) / w);
        case SizeMode::Height: return shrunk_by(seen, double(size.first) / h);
        case SizeMode::Percent: return shrunk_by(seen, double(size.first) / 100.0);
        // The smaller factor makes both edges fit: 4000 x 3000 in 1600 x 900 has 0.4 and 0.3, so
        // the result is 1200 x 900.
        case SizeMode::Fit: return shrunk_by(seen, std::min(double(size.first) / w, double(size.second) / h));
        case SizeMode::Fill: {
            // The larger factor is the one that covers the box. 4000 x 3000 for 1080 x 1080 has
            // 0.27 and 0.36, so the output is the box itself. For 5000 x 1000 it is 1.25, which
            // would enlarge, so the image is cut to 4000 x 800 instead.
            const double factor = std::max(double(size.first) / w, double(size.second) / h);
            if (factor >= 1.0) return box_window(seen, size.first, size.second);
            return {size.first, size.second};
        }
    }
    return seen;
}

}  // namespace

std::string size_label(const OutputSize& size) {
    if (size.mode == SizeMode::LongEdge) return fmt::format("{}px", size.first);
    return size_name_text(size);
}

std::string size_name_text(const OutputSize& size) {
    switch (size.mode) {
        // Leaves the switch for the plain number at the end; size_label handles this mode before
        // it gets here.
        case SizeMode::LongEdge: break;
        case SizeMode::Width: return fmt::format("w{}", size.first);
        case SizeMode::Height: return fmt::format("h{}", size.first);
        case SizeMode::Percent: return fmt::format("{}pct", size.first);
        case SizeMode::Fit: return fmt::format("{}x{}", size.first, size.second);
        case SizeMode::Fill: return fmt::format("{}x{}_crop", size.first, size.second);
    }
    return std::to_string(size.first);
}

bool larger_first(const OutputSize& a, const OutputSize& b) {
    // The mode is ignored, so w1200 and h1200 tie and 50 percent sorts as the number 50. A box of
    // 1600 x 900 comes before a long edge of 1600, whose second number is 0.
    const auto key = [](const OutputSize& s) {
        return std::pair(std::max(s.first, s.second), std::min(s.first, s.second));
    };
    return key(a) > key(b);
}

Dimensions output_dimensions(Dimensions full, const OutputSize& size, bool transposed) {
    // Protects the divisions by width and height in seen_dimensions.
    if (full.width == 0 || full.height == 0) return full;
    if (!transposed) return seen_dimensions(full, size);
    // Stored as 4000 x 3000 and seen as 3000 x 4000, a width of 1200 gives 1200 x 1600 seen,
    // returned as 1600 x 1200.
    return swapped(seen_dimensions(swapped(full), size));
}

PixelWindow source_window(Dimensions full, Dimensions pixels, const OutputSize& size, bool transposed) {
    if (size.mode != SizeMode::Fill || pixels.width == 0 || pixels.height == 0 || size.first == 0 || size.second == 0) {
        return whole(pixels);
    }
    // The box's proportions, as the pixels are stored.
    const std::uint32_t box_width = transposed ? size.second : size.first;
    const std::uint32_t box_height = transposed ? size.first : size.second;
    // The window at full size, scaled to the pixels, keeps the cut the same on every route.
    const Dimensions at_full = box_window(full, box_width, box_height);
    // `full` must have no zero edge here. With 4000 x 3000 decoded to 1000 x 750 and a square box,
    // the full window of 3000 x 3000 scales by 0.25 to 750 x 750, placed at 125, 0.
    const double across = double(pixels.width) / double(full.width);
    const double down = double(pixels.height) / double(full.height);
    const Dimensions window{std::min(pixels.width, scaled(at_full.width, across)),
                            std::min(pixels.height, scaled(at_full.height, down))};
    // The min calls above keep these unsigned subtractions from wrapping. An odd pixel left over
    // falls to the right or the bottom.
    return {(pixels.width - window.width) / 2, (pixels.height - window.height) / 2, window.width, window.height};
}

// For 4000 x 3000 filling 1080 x 1080 with a margin of 2, the window is 3000 x 3000 and the ratio
// 0.36, so 2 * 0.36 * 4000 = 2880. That decode is 2880 x 2160, whose window of 2160 is twice 1080.
std::uint64_t decode_long_edge_needed(Dimensions full, const OutputSize& size, bool transposed, std::uint64_t margin) {
    const Dimensions target = output_dimensions(full, size, transposed);
    const PixelWindow window = source_window(full, full, size, transposed);
    if (window.width == 0 || window.height == 0) return 0;
    const double ratio =
        std::max(double(target.width) / double(window.width), double(target.height) / double(window.height));
    // Whole numbers that the division leaves a hair above themselves stay whole.
    const double needed = double(margin) * ratio * double(std::max(full.width, full.height));
    return static_cast<std::uint64_t>(std::ceil(needed - 1e-6));
}

}  // namespace pixmoor
