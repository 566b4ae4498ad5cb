// The YCbCr resizes: the rows of each plane in a ring, filtered vertically at the plane's own
// resolution as soon as a window is whole, then across to RGB or to 4:2:0 planes.

#include "processing/resample_ycc.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "processing/resample_passes.hpp"
#include "processing/resample_weights.hpp"
#include "processing/ycc_kernels.hpp"

namespace pixmoor {

using namespace resampling;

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

namespace {

// The rows of the three planes, each filtered vertically to the output's rows `out_step` target
// rows apart (1, or 2 for the chroma of 4:2:0 output planes).
struct PlaneRows {
    PlaneRows(Dimensions luma, Dimensions chroma, Dimensions chroma_step, Dimensions target, const Kernel& kernel,
              std::uint32_t rows_per_group, std::uint32_t out_step)
        : luma(luma.width, axis_weights(luma.height, target.height, kernel, WeightReader::Vertical),
               rows_per_group + kPlaneLagRows),
          cb(chroma.width, chroma_axis(luma.height, chroma.height, chroma_step.height, target.height, out_step, kernel),
             rows_per_group + kPlaneLagRows),
          cr(chroma.width, cb.weights(), rows_per_group + kPlaneLagRows) {}

    PlaneRing luma;
    PlaneRing cb;
    PlaneRing cr;
};

// Hands the rows to the rings, the chroma first: each luma row then completes the windows it can
// at once. `filter_ready_rows` filters every window that is whole; with `after_each_chroma_row`
// it runs after each chroma row too, for planes filtered apart that need not keep pace.
template <class State>
void take_plane_rows(State& s, bool after_each_chroma_row, const std::uint8_t* const* luma, unsigned luma_rows,
                     const std::uint8_t* const* cb, const std::uint8_t* const* cr, unsigned chroma_rows) {
    for (unsigned r = 0; r < chroma_rows; ++r) {
        s.rows.cb.take(cb[r]);
        s.rows.cr.take(cr[r]);
        if (after_each_chroma_row) s.filter_ready_rows();
    }
    s.filter_ready_rows();
    for (unsigned r = 0; r < luma_rows; ++r) {
        s.rows.luma.take(luma[r]);
        s.filter_ready_rows();
    }
}

}  // namespace

// The chroma repeated across and the three planes' rows filtered horizontally as one image.
struct StreamingYccToRgbResize::State {
    State(Dimensions luma, Dimensions chroma, Dimensions chroma_step, Dimensions target, const Kernel& kernel,
          std::uint32_t rows_per_group)
        : rows(luma, chroma, chroma_step, target, kernel, rows_per_group, 1),
          luma_width(luma.width),
          chroma_step_x(chroma_step.width),
          across(luma.width, target.width, kernel) {
        luma_row.resize(luma.width);
        cb_row.resize(chroma.width);
        cr_row.resize(chroma.width);
        ycc_row.resize(std::max(std::size_t(luma.width) * kBytesPerPixel, across.reach()));
        out.width = target.width;
        out.height = target.height;
        out.pixels.resize(std::size_t(target.width) * kBytesPerPixel * target.height);
    }

    void filter_ready_rows() {
        while (rows.luma.next_ready() && rows.cb.next_ready() && rows.cr.next_ready()) {
            const std::uint32_t y = rows.luma.filter_next(luma_row.data());
            rows.cb.filter_next(cb_row.data());
            rows.cr.filter_next(cr_row.data());
            detail::interleave_ycc_row(luma_row.data(), cb_row.data(), cr_row.data(), chroma_step_x, ycc_row.data(),
                                       luma_width);
            std::uint8_t* row = out.pixels.data() + std::size_t(y) * out.width * kBytesPerPixel;
            across.filter_row(ycc_row.data(), ycc_row.size(), row);
            detail::ycc_to_rgb_row(row, out.width);
        }
    }

    PlaneRows rows;
    std::uint32_t luma_width;
    std::uint32_t chroma_step_x;
    HorizontalPass across;
    PixelBuffer luma_row;
    PixelBuffer cb_row;
    PixelBuffer cr_row;
    PixelBuffer ycc_row;
    Rgb8Image out;
};

StreamingYccToRgbResize::StreamingYccToRgbResize(Dimensions luma, Dimensions chroma, Dimensions chroma_step,
                                                 Dimensions target, ResampleFilter filter, std::uint32_t rows_per_group)
    : state_(std::make_unique<State>(luma, chroma, chroma_step, target, kernel_of(filter), rows_per_group)) {}

StreamingYccToRgbResize::StreamingYccToRgbResize(StreamingYccToRgbResize&&) noexcept = default;
StreamingYccToRgbResize& StreamingYccToRgbResize::operator=(StreamingYccToRgbResize&&) noexcept = default;
StreamingYccToRgbResize::~StreamingYccToRgbResize() = default;

void StreamingYccToRgbResize::take_rows(const std::uint8_t* const* luma, unsigned luma_rows,
                                        const std::uint8_t* const* cb, const std::uint8_t* const* cr,
                                        unsigned chroma_rows) {
    take_plane_rows(*state_, false, luma, luma_rows, cb, cr, chroma_rows);
}

Rgb8Image StreamingYccToRgbResize::finish() && { return std::move(state_->out); }

// Each plane filtered across at its own resolution; the vertical pass's rows are padded for the
// plane passes' reads.
struct StreamingYcc420Resize::State {
    State(Dimensions luma, Dimensions chroma, Dimensions chroma_step, Dimensions target, const Kernel& kernel,
          std::uint32_t rows_per_group)
        : rows(luma, chroma, chroma_step, target, kernel, rows_per_group, 2),
          luma_across(luma.width, target.width, kernel, double(luma.width) / target.width),
          chroma_across(chroma.width, (target.width + 1) / 2, kernel,
                        2.0 * luma.width / chroma_step.width / target.width) {
        luma_row.resize(luma_across.reach());
        cb_row.resize(chroma_across.reach());
        cr_row.resize(chroma_across.reach());
        std::fill(luma_row.begin(), luma_row.end(), 0);
        std::fill(cb_row.begin(), cb_row.end(), 0);
        std::fill(cr_row.begin(), cr_row.end(), 0);
        planes.width = target.width;
        planes.height = target.height;
        const Dimensions out_chroma = planes.chroma();
        planes.luma.resize(std::size_t(planes.luma_stride()) * planes.luma_rows());
        planes.cb.resize(std::size_t(out_chroma.width) * out_chroma.height);
        planes.cr.resize(std::size_t(out_chroma.width) * out_chroma.height);
    }

    // Each plane's rows as soon as their windows are whole: the planes need not keep pace.
    void filter_ready_rows() {
        while (rows.luma.next_ready()) {
            const std::uint32_t y = rows.luma.filter_next(luma_row.data());
            std::uint8_t* row = planes.luma.data() + std::size_t(y) * planes.luma_stride();
            luma_across.filter_row(luma_row.data(), row);
            if (planes.width & 1) row[planes.width] = row[planes.width - 1];
        }
        const std::uint32_t chroma_width = planes.chroma().width;
        while (rows.cb.next_ready() && rows.cr.next_ready()) {
            const std::uint32_t y = rows.cb.filter_next(cb_row.data());
            rows.cr.filter_next(cr_row.data());
            chroma_across.filter_row(cb_row.data(), planes.cb.data() + std::size_t(y) * chroma_width);
            chroma_across.filter_row(cr_row.data(), planes.cr.data() + std::size_t(y) * chroma_width);
        }
    }

    PlaneRows rows;
    PlaneHorizontalPass luma_across;
    PlaneHorizontalPass chroma_across;
    PixelBuffer luma_row;
    PixelBuffer cb_row;
    PixelBuffer cr_row;
    Ycc420Image planes;
};

StreamingYcc420Resize::StreamingYcc420Resize(Dimensions luma, Dimensions chroma, Dimensions chroma_step,
                                             Dimensions target, ResampleFilter filter, std::uint32_t rows_per_group)
    : state_(std::make_unique<State>(luma, chroma, chroma_step, target, kernel_of(filter), rows_per_group)) {}

StreamingYcc420Resize::StreamingYcc420Resize(StreamingYcc420Resize&&) noexcept = default;
StreamingYcc420Resize& StreamingYcc420Resize::operator=(StreamingYcc420Resize&&) noexcept = default;
StreamingYcc420Resize::~StreamingYcc420Resize() = default;

void StreamingYcc420Resize::take_rows(const std::uint8_t* const* luma, unsigned luma_rows,
                                      const std::uint8_t* const* cb, const std::uint8_t* const* cr,
                                      unsigned chroma_rows) {
    take_plane_rows(*state_, true, luma, luma_rows, cb, cr, chroma_rows);
}

Ycc420Image StreamingYcc420Resize::finish() && {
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
    StreamingYcc420Resize resize({source.width, source.height}, chroma, {2, 2}, target, filter, 2);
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
    return std::move(resize).finish();
}

}  // namespace pixmoor
