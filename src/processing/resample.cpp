// Resampling: the weight tables (the rules of the filters) and the two passes around them.
// The inner loops are vector kernels in resample_hwy.cpp, chosen for the running processor.

#include "processing/resample.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "processing/resample_hwy.hpp"

namespace pixmoor {
namespace {

// 14 fraction bits: a weight of 1.0 still fits int16, which the pairwise multiply-add of the
// kernels needs; the sum of a row of weights is made exactly 1.0, so flat areas stay flat.
constexpr int kWeightBits = 14;
constexpr std::int32_t kWeightOne = 1 << kWeightBits;

// The horizontal kernel consumes four taps per load, the vertical one two rows per step.
constexpr std::uint32_t kHorizontalTapStep = detail::kHorizontalTapsPerGroup;
constexpr std::uint32_t kVerticalTapStep = 2;
constexpr std::uint32_t kPlaneTapStep = detail::kPlaneTapsPerGroup;
constexpr std::size_t kHorizontalOverreadBytes = 4;
constexpr std::size_t kBytesPerPixel = 3;

// The ring of source rows a vertical-first resize holds is kept within this, so that its rows are
// still in cache when the vertical pass reads them.
constexpr std::size_t kVerticalFirstRingBytes = std::size_t{2} << 20;

// The points a filter is weighed at for one output sample: source samples first, first + 1, ...
// at their distance from the output sample's centre, in units of the stretched kernel.
struct TapPoints {
    std::uint32_t first;
    double center;
    double stretch;

    double at(std::uint32_t k) const { return (first + k - center + 0.5) / stretch; }
};

// A filter's support and its weights at count points: out[k] = weight(points.at(k)).
struct Kernel {
    double support;
    void (*weights)(const TapPoints& points, std::uint32_t count, double* out);
};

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

Kernel kernel_of(ResampleFilter filter) {
    switch (filter) {
        case ResampleFilter::Lanczos3: return {3.0, lanczos3};
        case ResampleFilter::Bilinear: break;
    }
    return {1.0, triangle};
}

// The weights of one axis: output i covers count[i] source samples from first[i] on; its
// weights sit at weights[i * taps], zero-padded to `taps`.
struct AxisWeights {
    std::uint32_t taps = 0;
    std::uint32_t widest = 0;  // largest count
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> count;
    std::vector<std::int16_t> weights;
};

// Shrinking widens the kernel so that every source sample contributes.
double filter_scale(double scale) { return std::max(scale, 1.0); }

// The most source samples one output sample can cover.
double max_window(double scale, const Kernel& kernel) {
    return std::ceil(kernel.support * filter_scale(scale)) * 2 + 1;
}

double max_window(std::uint32_t in_size, std::uint32_t out_size, const Kernel& kernel) {
    return max_window(double(in_size) / double(out_size), kernel);
}

// What build_axis_weights allocates for an axis, at most: first and count per output, the packed
// windows, the weight table and one window of raw weights.
double axis_weights_bytes(std::uint32_t in_size, std::uint32_t out_size, const Kernel& kernel, std::uint32_t tap_step) {
    const double window = max_window(in_size, out_size, kernel);
    const double taps = std::ceil(window / tap_step) * tap_step;
    return double(out_size) *
               (2 * sizeof(std::uint32_t) + window * sizeof(std::int16_t) + taps * sizeof(std::int16_t)) +
           window * sizeof(double);
}

// `scale`: source samples per output sample, in_size / out_size unless the source samples sit
// sparser than the output's grid (a subsampled plane): output sample i's centre maps to source
// position (i + 0.5) * scale, source sample k's centre being at k + 0.5.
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

// The pass that reads a table, which sets the taps a window is padded to and how the weights are
// laid out: by output for the vertical pass, in groups for the horizontal kernels.
enum class WeightReader { Vertical, PixelKernel, PlaneKernel };

std::uint32_t tap_step_of(WeightReader reader) {
    switch (reader) {
        case WeightReader::PixelKernel: return kHorizontalTapStep;
        case WeightReader::PlaneKernel: return kPlaneTapStep;
        case WeightReader::Vertical: break;
    }
    return kVerticalTapStep;
}

using SharedWeights = std::shared_ptr<const AxisWeights>;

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

// The weights of an axis as `reader` takes them, from the recent tables when one was made already.
// `scale`: as for build_axis_weights.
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

// One past the last source sample the kernel weighs, padding taps included.
std::uint32_t furthest_tap(const AxisWeights& axis, std::uint32_t out_width) {
    std::uint32_t furthest = 0;
    for (std::uint32_t x = 0; x < out_width; ++x) furthest = std::max(furthest, axis.first[x] + axis.taps);
    return furthest;
}

// Runs the horizontal kernel over whole source rows. A row whose last tap group would read past
// what may be read from it is first copied into a padded row.
class HorizontalPass {
public:
    HorizontalPass(std::uint32_t source_width, std::uint32_t out_width, const Kernel& kernel)
        : out_width_(out_width),
          axis_(axis_weights(source_width, out_width, kernel, WeightReader::PixelKernel)),
          source_stride_(std::size_t(source_width) * kBytesPerPixel) {
        const std::uint32_t furthest = furthest_tap(*axis_, out_width);
        reach_ = std::size_t(furthest) * kBytesPerPixel + kHorizontalOverreadBytes;
    }

    // readable: the bytes from source_row on that may be read, the row's own included.
    void filter_row(const std::uint8_t* source_row, std::size_t readable, std::uint8_t* out_row) {
        if (reach_ > readable) {
            if (padded_row_.empty()) {
                padded_row_.resize(std::max(reach_, source_stride_));
                std::fill(padded_row_.begin() + static_cast<std::ptrdiff_t>(source_stride_), padded_row_.end(), 0);
            }
            std::memcpy(padded_row_.data(), source_row, source_stride_);
            source_row = padded_row_.data();
        }
        detail::resample_row_horizontal_rgb8(source_row, out_row, out_width_, axis_->first.data(),
                                             axis_->weights.data(), axis_->taps, kWeightBits);
    }

    // The bytes from a row's start the kernel reads.
    std::size_t reach() const { return reach_; }

private:
    std::uint32_t out_width_;
    SharedWeights axis_;
    std::size_t source_stride_;
    std::size_t reach_ = 0;
    PixelBuffer padded_row_;
};

bool filters_vertically_first(Dimensions source, Dimensions target, const Kernel& kernel) {
    return max_window(source.height, target.height, kernel) * double(source.width) * kBytesPerPixel <=
           double(kVerticalFirstRingBytes);
}

// Points rows[k] at the source rows of output row y; padding taps (weight 0) repeat the first.
template <class RowAddress>
void gather_rows(const AxisWeights& axis, std::uint32_t y, std::vector<const std::uint8_t*>& rows,
                 RowAddress&& address) {
    const std::uint32_t first = axis.first[y];
    const std::uint32_t count = axis.count[y];
    for (std::uint32_t k = 0; k < axis.taps; ++k) rows[k] = address(first + (k < count ? k : 0));
}

}  // namespace

Dimensions target_dimensions(std::uint32_t width, std::uint32_t height, std::uint32_t long_edge) {
    const std::uint32_t longer = std::max(width, height);
    if (longer <= long_edge) return {width, height};
    const double factor = double(long_edge) / double(longer);
    const auto scaled = [factor](std::uint32_t edge) -> std::uint32_t {
        const double rounded = std::round(double(edge) * factor);  // half away from zero
        const double clamped = std::clamp(rounded, 0.0, double(std::numeric_limits<std::uint32_t>::max()));
        return std::max<std::uint32_t>(static_cast<std::uint32_t>(clamped), 1);
    };
    return {scaled(width), scaled(height)};
}

double resize_working_bytes(Dimensions source, Dimensions target, ResampleFilter filter) {
    const double out_stride = double(target.width) * kBytesPerPixel;
    double bytes = out_stride * target.height;
    if (source.width == 0 || source.height == 0) return bytes;
    const Kernel kernel = kernel_of(filter);
    if (source.width != target.width) {
        // The weights, their copy grouped for the kernel, and a padded copy of one source row.
        const double window = max_window(source.width, target.width, kernel);
        const double grouped_taps = std::ceil(window / kHorizontalTapStep) * kHorizontalTapStep;
        const double grouped_width =
            std::ceil(double(target.width) / detail::kHorizontalPixelsPerGroup) * detail::kHorizontalPixelsPerGroup;
        bytes += axis_weights_bytes(source.width, target.width, kernel, kHorizontalTapStep) +
                 grouped_width * grouped_taps * sizeof(std::int16_t) + double(source.width) * kBytesPerPixel +
                 max_window(source.width, target.width, kernel) * kBytesPerPixel;
    }
    if (source.height != target.height) {
        // The weights, a row pointer per tap and the ring of rows, source rows and a filtered one
        // when the vertical pass goes first.
        const double window = max_window(source.height, target.height, kernel);
        const double source_stride = double(source.width) * kBytesPerPixel;
        const bool vertical_first = filters_vertically_first(source, target, kernel);
        bytes += axis_weights_bytes(source.height, target.height, kernel, kVerticalTapStep) +
                 (window + kVerticalTapStep) * sizeof(void*) + window * (vertical_first ? source_stride : out_stride);
        if (vertical_first) {
            bytes += source_stride +
                     (max_window(source.width, target.width, kernel) + kHorizontalTapStep) * kBytesPerPixel +
                     kHorizontalOverreadBytes;
        }
    }
    return bytes;
}

// Rows live in a ring just large enough for one output row's window, so both passes work on rows
// that are still in cache. Windows only move down: a source row is taken once, when it arrives, if
// a window not yet done holds it, and its slot is reused only after the last window holding it.
//
// Vertical first, the ring holds source rows and each output row is filtered vertically at the
// source's width, then horizontally: the horizontal kernel, the dearer per sample, runs on output
// rows only. When a window of source rows would not fit in cache (a very wide source shrunk a
// lot), the ring holds horizontally filtered rows instead, each source row filtered as it arrives.
struct StreamingResize::State {
    State(Dimensions source, Dimensions target, const Kernel& kernel)
        : vertical_first(filters_vertically_first(source, target, kernel)),
          source_stride(std::size_t(source.width) * kBytesPerPixel),
          out_stride(std::size_t(target.width) * kBytesPerPixel),
          ring_stride(vertical_first ? source_stride : out_stride),
          horizontal(source.width, target.width, kernel),
          vertical_table(axis_weights(source.height, target.height, kernel, WeightReader::Vertical)),
          vertical(*vertical_table),
          rows(vertical.taps),
          ring(std::size_t(vertical.widest) * ring_stride),
          held(vertical.widest) {
        out.width = target.width;
        out.height = target.height;
        out.pixels.resize(out_stride * target.height);
        // Room for the horizontal kernel's reads past the row's last pixel.
        if (vertical_first) filtered_row.resize(std::max(source_stride, horizontal.reach()));
    }

    std::uint8_t* slot_of(std::uint32_t row) { return ring.data() + std::size_t(row % vertical.widest) * ring_stride; }

    // Where the vertical pass finds a row of the window: its slot, or where a lasting row stays.
    const std::uint8_t* held_row(std::uint32_t row) const { return held[row % vertical.widest]; }

    bool vertical_first;
    std::size_t source_stride;
    std::size_t out_stride;
    std::size_t ring_stride;
    HorizontalPass horizontal;
    SharedWeights vertical_table;
    const AxisWeights& vertical;
    std::vector<const std::uint8_t*> rows;
    PixelBuffer ring;
    std::vector<const std::uint8_t*> held;
    PixelBuffer filtered_row;
    Rgb8Image out;
    std::uint32_t rows_taken = 0;
    std::uint32_t next_out_row = 0;
};

StreamingResize::StreamingResize(Dimensions source, Dimensions target, ResampleFilter filter)
    : state_(std::make_unique<State>(source, target, kernel_of(filter))) {}

StreamingResize::StreamingResize(StreamingResize&&) noexcept = default;
StreamingResize& StreamingResize::operator=(StreamingResize&&) noexcept = default;
StreamingResize::~StreamingResize() = default;

void StreamingResize::take_row(const std::uint8_t* row, std::size_t readable) { take(row, readable, false); }

void StreamingResize::take_lasting_row(const std::uint8_t* row, std::size_t readable) { take(row, readable, true); }

void StreamingResize::take(const std::uint8_t* row, std::size_t readable, bool lasting) {
    State& s = *state_;
    const std::uint32_t y = s.rows_taken++;
    const std::uint32_t height = s.out.height;
    if (s.next_out_row < height && y >= s.vertical.first[s.next_out_row]) {
        if (!s.vertical_first) {
            s.horizontal.filter_row(row, readable, s.slot_of(y));
        } else if (lasting) {
            s.held[y % s.vertical.widest] = row;
        } else {
            std::memcpy(s.slot_of(y), row, s.source_stride);
            s.held[y % s.vertical.widest] = s.slot_of(y);
        }
    }
    while (s.next_out_row < height && s.vertical.first[s.next_out_row] + s.vertical.count[s.next_out_row] <= y + 1) {
        const std::uint32_t out_row = s.next_out_row++;
        const std::int16_t* weights = &s.vertical.weights[std::size_t(out_row) * s.vertical.taps];
        std::uint8_t* out = s.out.pixels.data() + out_row * s.out_stride;
        if (s.vertical_first) {
            gather_rows(s.vertical, out_row, s.rows, [&s](std::uint32_t r) { return s.held_row(r); });
            detail::resample_row_vertical_rgb8(s.rows.data(), weights, s.vertical.taps, s.filtered_row.data(),
                                               s.source_stride, kWeightBits);
            s.horizontal.filter_row(s.filtered_row.data(), s.filtered_row.size(), out);
        } else {
            gather_rows(s.vertical, out_row, s.rows, [&s](std::uint32_t r) { return s.slot_of(r); });
            detail::resample_row_vertical_rgb8(s.rows.data(), weights, s.vertical.taps, out, s.out_stride, kWeightBits);
        }
    }
}

Rgb8Image StreamingResize::finish() && { return std::move(state_->out); }

namespace {

// The rows of one plane that vertical windows still to be filtered need, in a ring: a row before
// the next window is skipped, and a slot is reused only after every window holding its row, as long
// as the plane's rows arrive at most `lead_rows` ahead of when they are needed.
class PlaneRing {
public:
    // vertical: the weights from the plane's height to the output's.
    PlaneRing(std::uint32_t width, SharedWeights vertical, std::uint32_t lead_rows)
        : width_(width),
          table_(std::move(vertical)),
          vertical_(*table_),
          capacity_(vertical_.widest + lead_rows),
          ring_(std::size_t(capacity_) * width_),
          held_(capacity_, std::numeric_limits<std::uint32_t>::max()),
          rows_(vertical_.taps) {}

    void take(const std::uint8_t* row) {
        const std::uint32_t y = taken_++;
        if (done() || y < vertical_.first[next_out_]) return;
        std::memcpy(slot_of(y), row, width_);
        held_[y % capacity_] = y;
    }

    bool done() const { return next_out_ >= vertical_.first.size(); }

    // Whether every row of the next output row's window has arrived.
    bool next_ready() const { return !done() && taken_ >= vertical_.first[next_out_] + vertical_.count[next_out_]; }

    // The next output row of the vertical pass, `width` samples; returns its index.
    std::uint32_t filter_next(std::uint8_t* out) {
        const std::uint32_t out_row = next_out_++;
        gather_rows(vertical_, out_row, rows_, [this](std::uint32_t row) -> const std::uint8_t* {
            if (held_[row % capacity_] != row) throw std::logic_error("a row still needed was overwritten");
            return slot_of(row);
        });
        detail::resample_row_vertical_rgb8(rows_.data(), &vertical_.weights[std::size_t(out_row) * vertical_.taps],
                                           vertical_.taps, out, width_, kWeightBits);
        return out_row;
    }

    const SharedWeights& weights() const { return table_; }

private:
    std::uint8_t* slot_of(std::uint32_t row) { return ring_.data() + std::size_t(row % capacity_) * width_; }

    std::uint32_t width_;
    SharedWeights table_;
    const AxisWeights& vertical_;
    std::uint32_t capacity_;
    PixelBuffer ring_;
    std::vector<std::uint32_t> held_;
    std::vector<const std::uint8_t*> rows_;
    std::uint32_t taken_ = 0;
    std::uint32_t next_out_ = 0;
};

// The horizontal pass of one plane. Its rows are filtered in a buffer of reach() bytes, the
// bytes past the plane's width zero, as the kernel reads a whole group of taps.
class PlaneHorizontalPass {
public:
    // scale: as for axis_weights.
    PlaneHorizontalPass(std::uint32_t source_width, std::uint32_t out_width, const Kernel& kernel, double scale)
        : out_width_(out_width),
          axis_(axis_weights(source_width, out_width, kernel, WeightReader::PlaneKernel, scale)) {
        reach_ = std::max(source_width, furthest_tap(*axis_, out_width));
    }

    // source_row: reach() bytes.
    void filter_row(const std::uint8_t* source_row, std::uint8_t* out_row) const {
        detail::resample_row_horizontal_plane(source_row, out_row, out_width_, axis_->first.data(),
                                              axis_->weights.data(), axis_->taps, kWeightBits);
    }

    std::size_t reach() const { return reach_; }

private:
    std::uint32_t out_width_;
    SharedWeights axis_;
    std::size_t reach_ = 0;
};

// Beyond a row group, how far one plane's rows may arrive ahead of the other's: a chroma window
// ends up to a row or two (of either plane) past the luma window of the same output row.
constexpr std::uint32_t kPlaneLagRows = 4;

// The vertical pass's weights of a chroma plane, from its `chroma` rows, `step` image rows apart,
// to the output's rows `out_step` target rows apart (1, or 2 for 4:2:0 output planes): each
// sample, source or output, stands at the centre of the image samples it covers.
SharedWeights chroma_axis(std::uint32_t image, std::uint32_t chroma, std::uint32_t step, std::uint32_t target,
                          std::uint32_t out_step, const Kernel& kernel) {
    return axis_weights(chroma, (target + out_step - 1) / out_step, kernel, WeightReader::Vertical,
                        double(out_step) * double(image) / step / target);
}

}  // namespace

// RGB output repeats the chroma across and filters the three planes' rows horizontally as one
// image; 4:2:0 output filters each plane across at its own resolution.
struct StreamingYccResize::State {
    State(Dimensions luma, Dimensions chroma, Dimensions chroma_step, Dimensions target, const Kernel& kernel,
          std::uint32_t rows_per_group, YccOutput output)
        : planes_out(output == YccOutput::Planes420),
          luma_rows(luma.width, axis_weights(luma.height, target.height, kernel, WeightReader::Vertical),
                    rows_per_group + kPlaneLagRows),
          cb_rows(chroma.width,
                  chroma_axis(luma.height, chroma.height, chroma_step.height, target.height, out_step(), kernel),
                  rows_per_group + kPlaneLagRows),
          cr_rows(chroma.width, cb_rows.weights(), rows_per_group + kPlaneLagRows),
          luma_width(luma.width),
          chroma_step_x(chroma_step.width) {
        if (planes_out) {
            luma_across.emplace(luma.width, target.width, kernel, double(luma.width) / target.width);
            chroma_across.emplace(chroma.width, (target.width + 1) / 2, kernel,
                                  2.0 * luma.width / chroma_step.width / target.width);
            luma_row.resize(luma_across->reach());
            cb_row.resize(chroma_across->reach());
            cr_row.resize(chroma_across->reach());
            std::fill(luma_row.begin(), luma_row.end(), 0);
            std::fill(cb_row.begin(), cb_row.end(), 0);
            std::fill(cr_row.begin(), cr_row.end(), 0);
            planes.width = target.width;
            planes.height = target.height;
            const Dimensions out_chroma = planes.chroma();
            planes.luma.resize(std::size_t(planes.luma_stride()) * planes.luma_rows());
            planes.cb.resize(std::size_t(out_chroma.width) * out_chroma.height);
            planes.cr.resize(std::size_t(out_chroma.width) * out_chroma.height);
        } else {
            rgb_across.emplace(luma.width, target.width, kernel);
            luma_row.resize(luma.width);
            cb_row.resize(chroma.width);
            cr_row.resize(chroma.width);
            ycc_row.resize(std::max(std::size_t(luma.width) * kBytesPerPixel, rgb_across->reach()));
            out.width = target.width;
            out.height = target.height;
            out.pixels.resize(std::size_t(target.width) * kBytesPerPixel * target.height);
        }
    }

    std::uint32_t out_step() const { return planes_out ? 2 : 1; }

    void filter_ready_rows() {
        if (planes_out) {
            filter_ready_plane_rows();
            return;
        }
        while (luma_rows.next_ready() && cb_rows.next_ready() && cr_rows.next_ready()) {
            const std::uint32_t y = luma_rows.filter_next(luma_row.data());
            cb_rows.filter_next(cb_row.data());
            cr_rows.filter_next(cr_row.data());
            detail::interleave_ycc_row(luma_row.data(), cb_row.data(), cr_row.data(), chroma_step_x, ycc_row.data(),
                                       luma_width);
            std::uint8_t* row = out.pixels.data() + std::size_t(y) * out.width * kBytesPerPixel;
            rgb_across->filter_row(ycc_row.data(), ycc_row.size(), row);
            detail::ycc_to_rgb_row(row, out.width);
        }
    }

    // Each plane's rows as soon as their windows are whole: the planes need not keep pace.
    void filter_ready_plane_rows() {
        while (luma_rows.next_ready()) {
            const std::uint32_t y = luma_rows.filter_next(luma_row.data());
            std::uint8_t* row = planes.luma.data() + std::size_t(y) * planes.luma_stride();
            luma_across->filter_row(luma_row.data(), row);
            if (planes.width & 1) row[planes.width] = row[planes.width - 1];
        }
        const std::uint32_t chroma_width = planes.chroma().width;
        while (cb_rows.next_ready() && cr_rows.next_ready()) {
            const std::uint32_t y = cb_rows.filter_next(cb_row.data());
            cr_rows.filter_next(cr_row.data());
            chroma_across->filter_row(cb_row.data(), planes.cb.data() + std::size_t(y) * chroma_width);
            chroma_across->filter_row(cr_row.data(), planes.cr.data() + std::size_t(y) * chroma_width);
        }
    }

    bool planes_out;
    PlaneRing luma_rows;
    PlaneRing cb_rows;
    PlaneRing cr_rows;
    std::uint32_t luma_width;
    std::uint32_t chroma_step_x;
    // The vertical pass's rows: padded for the plane passes' reads, when they run.
    PixelBuffer luma_row;
    PixelBuffer cb_row;
    PixelBuffer cr_row;
    std::optional<HorizontalPass> rgb_across;
    PixelBuffer ycc_row;
    Rgb8Image out;
    std::optional<PlaneHorizontalPass> luma_across;
    std::optional<PlaneHorizontalPass> chroma_across;
    Ycc420Image planes;
};

StreamingYccResize::StreamingYccResize(Dimensions luma, Dimensions chroma, Dimensions chroma_step, Dimensions target,
                                       ResampleFilter filter, std::uint32_t rows_per_group, YccOutput output)
    : state_(std::make_unique<State>(luma, chroma, chroma_step, target, kernel_of(filter), rows_per_group, output)) {}

StreamingYccResize::StreamingYccResize(StreamingYccResize&&) noexcept = default;
StreamingYccResize& StreamingYccResize::operator=(StreamingYccResize&&) noexcept = default;
StreamingYccResize::~StreamingYccResize() = default;

void StreamingYccResize::take_rows(const std::uint8_t* const* luma, unsigned luma_rows, const std::uint8_t* const* cb,
                                   const std::uint8_t* const* cr, unsigned chroma_rows) {
    State& s = *state_;
    // The chroma first: each luma row then completes the windows it can at once.
    for (unsigned r = 0; r < chroma_rows; ++r) {
        s.cb_rows.take(cb[r]);
        s.cr_rows.take(cr[r]);
        if (s.planes_out) s.filter_ready_rows();
    }
    s.filter_ready_rows();
    for (unsigned r = 0; r < luma_rows; ++r) {
        s.luma_rows.take(luma[r]);
        s.filter_ready_rows();
    }
}

Rgb8Image StreamingYccResize::finish() && { return std::move(state_->out); }

Ycc420Image StreamingYccResize::finish_planes() && {
    Ycc420Image& planes = state_->planes;
    if (planes.height & 1) {
        const std::size_t stride = planes.luma_stride();
        std::memcpy(planes.luma.data() + stride * planes.height, planes.luma.data() + stride * (planes.height - 1),
                    stride);
    }
    return std::move(planes);
}

Ycc420Image resize_ycc420(const Ycc420Image& source, Dimensions target, ResampleFilter filter) {
    const Dimensions chroma = source.chroma();
    // Two luma rows to each chroma row, as a decoder of the file would hand them.
    StreamingYccResize resize({source.width, source.height}, chroma, {2, 2}, target, filter, 2, YccOutput::Planes420);
    for (std::uint32_t row = 0; row < chroma.height; ++row) {
        const std::uint32_t luma_count = std::min<std::uint32_t>(2, source.height - 2 * row);
        const std::uint8_t* luma[2];
        for (std::uint32_t r = 0; r < luma_count; ++r) {
            luma[r] = source.luma.data() + std::size_t(2 * row + r) * source.luma_stride();
        }
        const std::uint8_t* cb = source.cb.data() + std::size_t(row) * chroma.width;
        const std::uint8_t* cr = source.cr.data() + std::size_t(row) * chroma.width;
        resize.take_rows(luma, luma_count, &cb, &cr, 1);
    }
    return std::move(resize).finish_planes();
}

void forget_recent_weight_tables() { recent_weights().forget(); }

Rgb8Image resize_rgb8(const Rgb8Image& source, std::uint32_t width, std::uint32_t height, ResampleFilter filter) {
    const bool resize_width = width != source.width;
    const bool resize_height = height != source.height;
    const std::size_t source_stride = std::size_t(source.width) * kBytesPerPixel;
    if (resize_width && resize_height && width != 0 && height != 0 && source.width != 0 && source.height != 0) {
        StreamingResize stream({source.width, source.height}, {width, height}, filter);
        for (std::uint32_t y = 0; y < source.height; ++y) {
            const std::size_t offset = y * source_stride;
            stream.take_lasting_row(source.pixels.data() + offset, source.pixels.size() - offset);
        }
        return std::move(stream).finish();
    }

    Rgb8Image out;
    out.width = width;
    out.height = height;
    const std::size_t out_stride = std::size_t(width) * kBytesPerPixel;
    out.pixels.resize(out_stride * height);
    if (out.pixels.empty()) return out;
    if (source.width == 0 || source.height == 0) {
        // Nothing to sample from: the asked size still holds, in black.
        std::fill(out.pixels.begin(), out.pixels.end(), 0);
        return out;
    }
    if (!resize_width && !resize_height) {
        std::copy(source.pixels.begin(), source.pixels.end(), out.pixels.begin());
        return out;
    }
    const Kernel kernel = kernel_of(filter);

    if (!resize_height) {
        HorizontalPass horizontal(source.width, width, kernel);
        for (std::uint32_t y = 0; y < height; ++y) {
            const std::size_t offset = y * source_stride;
            horizontal.filter_row(source.pixels.data() + offset, source.pixels.size() - offset,
                                  out.pixels.data() + y * out_stride);
        }
        return out;
    }

    // Only the height changes: the vertical pass reads the source rows themselves.
    const SharedWeights table = axis_weights(source.height, height, kernel, WeightReader::Vertical);
    const AxisWeights& vertical = *table;
    std::vector<const std::uint8_t*> rows(vertical.taps);
    for (std::uint32_t y = 0; y < height; ++y) {
        gather_rows(vertical, y, rows, [&](std::uint32_t row) { return source.pixels.data() + row * source_stride; });
        detail::resample_row_vertical_rgb8(rows.data(), &vertical.weights[std::size_t(y) * vertical.taps],
                                           vertical.taps, out.pixels.data() + y * out_stride, out_stride, kWeightBits);
    }
    return out;
}

}  // namespace pixmoor
