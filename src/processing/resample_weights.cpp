// The filters, the weight tables made from them, and the tables kept for the next files.

#include "processing/resample_weights.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <utility>

namespace pixmoor {
namespace resampling {
namespace {

void triangle(const TapPoints& points, std::uint32_t count, double* out) {
    for (std::uint32_t k = 0; k < count; ++k) {
        const double x = std::abs(points.at(k));
        out[k] = x < 1.0 ? 1.0 - x : 0.0;
    }
}

// sinc(x) * sinc(x / 3) = sin(pi x) sin(pi x / 3) / (pi^2 x^2 / 3), with sin(pi x) = s (3 - 4 s^2)
// for s = sin(pi x / 3), and s stepped from point to point by rotating (sin, cos) by the step's
// angle: building the weights of a large shrink took a sine per tap, and sines were a fifth of the
// resize. Near x = 0, where the quotient needs s to its last bits, s is taken from sin itself.
void lanczos3(const TapPoints& points, std::uint32_t count, double* out) {
    constexpr double kAngle = std::numbers::pi / 3.0;
    constexpr double kNearZero = 0.5;
    const double step = kAngle / points.stretch;
    const double step_s = std::sin(step);
    const double step_c = std::cos(step);
    double s = std::sin(points.at(0) * kAngle);
    double c = std::cos(points.at(0) * kAngle);
    for (std::uint32_t k = 0; k < count; ++k) {
        const double x = points.at(k);
        const double third = x * kAngle;
        if (std::abs(x) < kNearZero) {
            s = std::sin(third);
            c = std::cos(third);
        }
        if (x < -3.0 || x >= 3.0) {
            out[k] = 0.0;
        } else if (x == 0.0) {
            out[k] = 1.0;
        } else {
            out[k] = s * s * (3.0 - 4.0 * s * s) / (3.0 * third * third);
        }
        const double next_s = s * step_c + c * step_s;
        c = c * step_c - s * step_s;
        s = next_s;
    }
}

// Shrinking widens the kernel so that every source sample contributes.
double filter_scale(double scale) { return std::max(scale, 1.0); }

AxisWeights build_axis_weights(std::uint32_t in_size, std::uint32_t out_size, const Kernel& kernel,
                               std::uint32_t tap_step, double scale) {
    const double stretch = filter_scale(scale);
    const double support = kernel.support * stretch;
    const auto window_bound = static_cast<std::size_t>(max_window(scale, kernel));

    AxisWeights axis;
    axis.first.resize(out_size);
    axis.count.resize(out_size);
    std::vector<std::int16_t> packed(out_size * window_bound, 0);
    std::vector<double> raw(window_bound);
    for (std::uint32_t i = 0; i < out_size; ++i) {
        const double center = (i + 0.5) * scale;
        const double low = std::max(center - support + 0.5, 0.0);
        const double high = std::min(center + support + 0.5, double(in_size));
        const auto first = static_cast<std::uint32_t>(low);
        const std::uint32_t count = static_cast<std::uint32_t>(high) - first;
        kernel.weights({first, center, stretch}, count, raw.data());
        double sum = 0.0;
        for (std::uint32_t k = 0; k < count; ++k) sum += raw[k];
        std::int16_t* out = &packed[i * window_bound];
        std::int32_t quantized_sum = 0;
        std::uint32_t heaviest = 0;
        for (std::uint32_t k = 0; k < count; ++k) {
            const double normalised = sum != 0.0 ? raw[k] / sum : raw[k];
            out[k] = static_cast<std::int16_t>(std::lround(normalised * kWeightOne));
            quantized_sum += out[k];
            if (raw[k] > raw[heaviest]) heaviest = k;
        }
        // Rounding each weight leaves the sum a little off 1.0; the heaviest weight takes the
        // difference, where it changes the result least.
        if (sum != 0.0) out[heaviest] = static_cast<std::int16_t>(out[heaviest] + kWeightOne - quantized_sum);
        axis.first[i] = first;
        axis.count[i] = count;
        axis.widest = std::max(axis.widest, count);
    }

    axis.taps = (axis.widest + tap_step - 1) / tap_step * tap_step;
    axis.weights.assign(std::size_t(out_size) * axis.taps, 0);
    for (std::uint32_t i = 0; i < out_size; ++i) {
        std::copy_n(&packed[i * window_bound], axis.count[i], &axis.weights[std::size_t(i) * axis.taps]);
    }
    return axis;
}

// Lays the weights of an axis out as a horizontal kernel takes them: in groups of `Outputs`
// outputs by `GroupTaps` taps (detail::grouped_weight_index), padded with zero weights to a whole
// group of outputs.
template <std::uint32_t Outputs, std::uint32_t GroupTaps>
void group_weights(AxisWeights& axis, std::uint32_t out_width) {
    const std::uint32_t padded_width = (out_width + Outputs - 1) / Outputs * Outputs;
    std::vector<std::int16_t> grouped(std::size_t(padded_width) * axis.taps, 0);
    for (std::uint32_t x = 0; x < out_width; ++x) {
        for (std::uint32_t k = 0; k < axis.taps; ++k) {
            grouped[detail::grouped_weight_index<Outputs, GroupTaps>(x, k, axis.taps)] =
                axis.weights[std::size_t(x) * axis.taps + k];
        }
    }
    axis.weights = std::move(grouped);
}

std::uint32_t tap_step_of(WeightReader reader) {
    switch (reader) {
        case WeightReader::PixelKernel: return kHorizontalTapStep;
        case WeightReader::PlaneKernel: return kPlaneTapStep;
        case WeightReader::Vertical: break;
    }
    return kVerticalTapStep;
}

struct WeightKey {
    std::uint32_t in_size;
    std::uint32_t out_size;
    double scale;
    double support;
    void (*filter)(const TapPoints&, std::uint32_t, double*);
    WeightReader reader;

    bool operator==(const WeightKey&) const = default;
};

// The tables made last, for the next files: the files of a batch mostly share their sizes, and
// making the tables again was an eighth of the work of a batch of small photos. Shared by the
// workers; a table is looked up a few times per file, so one lock does.
class RecentWeights {
public:
    SharedWeights find(const WeightKey& key) {
        std::lock_guard lock(mutex_);
        const auto hit = std::ranges::find(entries_, key, &Entry::key);
        if (hit == entries_.end()) return nullptr;
        std::rotate(entries_.begin(), hit, hit + 1);
        return entries_.front().table;
    }

    void keep(const WeightKey& key, SharedWeights table) {
        const std::size_t bytes = table_bytes(*table);
        if (bytes > kMostBytes) return;
        std::lock_guard lock(mutex_);
        while (!entries_.empty() &&
               (entries_.size() >= kMostTables || bytes_ + entries_.back().bytes > kMostBytes - bytes)) {
            bytes_ -= entries_.back().bytes;
            entries_.pop_back();
        }
        entries_.insert(entries_.begin(), {key, std::move(table), bytes});
        bytes_ += bytes;
    }

    void forget() {
        std::vector<Entry> entries;  // freed after the lock is let go
        std::lock_guard lock(mutex_);
        entries.swap(entries_);
        bytes_ = 0;
    }

private:
    static constexpr std::size_t kMostTables = 32;
    static constexpr std::size_t kMostBytes = std::size_t{4} << 20;

    struct Entry {
        WeightKey key;
        SharedWeights table;
        std::size_t bytes;
    };

    static std::size_t table_bytes(const AxisWeights& axis) {
        return axis.weights.size() * sizeof(std::int16_t) +
               (axis.first.size() + axis.count.size()) * sizeof(std::uint32_t);
    }

    std::mutex mutex_;
    std::vector<Entry> entries_;  // the most recently used first
    std::size_t bytes_ = 0;
};

RecentWeights& recent_weights() {
    static auto* recent = new RecentWeights();  // never destroyed: resizes may run during exit
    return *recent;
}

}  // namespace

Kernel kernel_of(ResampleFilter filter) {
    switch (filter) {
        case ResampleFilter::Lanczos3: return {3.0, lanczos3};
        case ResampleFilter::Bilinear: break;
    }
    return {1.0, triangle};
}

double max_window(double scale, const Kernel& kernel) {
    return std::ceil(kernel.support * filter_scale(scale)) * 2 + 1;
}

double max_window(std::uint32_t in_size, std::uint32_t out_size, const Kernel& kernel) {
    return max_window(double(in_size) / double(out_size), kernel);
}

double axis_weights_bytes(std::uint32_t in_size, std::uint32_t out_size, const Kernel& kernel, std::uint32_t tap_step) {
    const double window = max_window(in_size, out_size, kernel);
    const double taps = std::ceil(window / tap_step) * tap_step;
    return double(out_size) *
               (2 * sizeof(std::uint32_t) + window * sizeof(std::int16_t) + taps * sizeof(std::int16_t)) +
           window * sizeof(double);
}

SharedWeights axis_weights(std::uint32_t in_size, std::uint32_t out_size, const Kernel& kernel, WeightReader reader,
                           double scale) {
    RecentWeights& recent = recent_weights();
    const WeightKey key{in_size, out_size, scale, kernel.support, kernel.weights, reader};
    if (SharedWeights table = recent.find(key)) return table;
    auto table =
        std::make_shared<AxisWeights>(build_axis_weights(in_size, out_size, kernel, tap_step_of(reader), scale));
    if (reader == WeightReader::PixelKernel) {
        group_weights<detail::kHorizontalPixelsPerGroup, detail::kHorizontalTapsPerGroup>(*table, out_size);
    } else if (reader == WeightReader::PlaneKernel) {
        group_weights<detail::kPlaneSamplesPerGroup, detail::kPlaneTapsPerGroup>(*table, out_size);
    }
    recent.keep(key, table);
    return table;
}

SharedWeights axis_weights(std::uint32_t in_size, std::uint32_t out_size, const Kernel& kernel, WeightReader reader) {
    return axis_weights(in_size, out_size, kernel, reader, double(in_size) / double(out_size));
}

std::uint32_t furthest_tap(const AxisWeights& axis, std::uint32_t out_width) {
    std::uint32_t furthest = 0;
    for (std::uint32_t x = 0; x < out_width; ++x) furthest = std::max(furthest, axis.first[x] + axis.taps);
    return furthest;
}

}  // namespace resampling

void forget_recent_weight_tables() { resampling::recent_weights().forget(); }

}  // namespace pixmoor
