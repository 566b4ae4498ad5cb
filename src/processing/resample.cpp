// The RGB resize: the two passes of a separable resize over packed pixels, fed whole or row by
// row. The inner loops are vector kernels in resample_hwy.cpp, chosen for the running processor;
// the weight tables come from resample_weights.cpp.

#include "processing/resample.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "processing/resample_passes.hpp"
#include "processing/resample_weights.hpp"

namespace pixmoor {

using namespace resampling;

namespace {

// The ring of source rows a vertical-first resize holds is kept within this, so that its rows are
// still in cache when the vertical pass reads them.
constexpr std::size_t kVerticalFirstRingBytes = std::size_t{2} << 20;

bool filters_vertically_first(Dimensions source, Dimensions target, const Kernel& kernel) {
    return max_window(source.height, target.height, kernel) * double(source.width) * kBytesPerPixel <=
           double(kVerticalFirstRingBytes);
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
    PixelWindow window{};
    std::uint32_t rows_offered = 0;  // source rows, in the window or not
    std::uint32_t rows_taken = 0;    // rows of the window
    std::uint32_t next_out_row = 0;
};

StreamingResize::StreamingResize(Dimensions source, Dimensions target, ResampleFilter filter)
    : StreamingResize(source, whole(source), target, filter) {}

StreamingResize::StreamingResize(Dimensions /*source*/, PixelWindow window, Dimensions target, ResampleFilter filter)
    : state_(std::make_unique<State>(window.dimensions(), target, kernel_of(filter))) {
    state_->window = window;
}

StreamingResize::StreamingResize(StreamingResize&&) noexcept = default;
StreamingResize& StreamingResize::operator=(StreamingResize&&) noexcept = default;
StreamingResize::~StreamingResize() = default;

void StreamingResize::take_row(const std::uint8_t* row, std::size_t readable) { take(row, readable, false); }

void StreamingResize::take_lasting_row(const std::uint8_t* row, std::size_t readable) { take(row, readable, true); }

void StreamingResize::take(const std::uint8_t* row, std::size_t readable, bool lasting) {
    State& s = *state_;
    const std::uint32_t source_row = s.rows_offered++;
    if (source_row < s.window.y || source_row - s.window.y >= s.window.height) return;
    const std::size_t columns_before = std::size_t(s.window.x) * kBytesPerPixel;
    row += columns_before;
    readable -= columns_before;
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

Rgb8Image resize_rgb8_window(const Rgb8Image& source, PixelWindow window, Dimensions target, ResampleFilter filter) {
    if (window == whole({source.width, source.height})) return resize_rgb8(source, target.width, target.height, filter);
    const std::size_t source_stride = std::size_t(source.width) * kBytesPerPixel;
    if (window.width != target.width && window.height != target.height && window.width != 0 && window.height != 0 &&
        target.width != 0 && target.height != 0) {
        StreamingResize stream({source.width, source.height}, window, target, filter);
        for (std::uint32_t y = 0; y < window.y + window.height; ++y) {
            const std::size_t offset = y * source_stride;
            stream.take_lasting_row(source.pixels.data() + offset, source.pixels.size() - offset);
        }
        return std::move(stream).finish();
    }
    // An edge kept (or nothing to resize): the window's pixels copied out first.
    Rgb8Image cut;
    cut.width = window.width;
    cut.height = window.height;
    const std::size_t cut_stride = std::size_t(window.width) * kBytesPerPixel;
    cut.pixels.resize(cut_stride * window.height);
    for (std::uint32_t y = 0; y < window.height; ++y) {
        std::memcpy(cut.pixels.data() + y * cut_stride,
                    source.pixels.data() + (window.y + y) * source_stride + std::size_t(window.x) * kBytesPerPixel,
                    cut_stride);
    }
    if (target == window.dimensions()) return cut;
    return resize_rgb8(cut, target.width, target.height, filter);
}

}  // namespace pixmoor
