// The general decoder's entry: format sniffing, decoding, conversion to 8-bit RGB; the TurboJPEG
// path that files named .jpg take first; and the JPEG read row by row into a resize.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

#include "processing/decode/decode.hpp"
#include "processing/pixel_convert.hpp"
#include "processing/resample.hpp"
#include "processing/resample_ycc.hpp"

namespace {

// Feeds the same bytes to the general decoder, the JPEG decoder and the row-by-row JPEG reader,
// aborting when a result breaks its contract. check_rgb8 accepts a failure only if it carries a
// message, and a success only if its edges are non-zero and its RGB buffer is exactly width x
// height x 3. ResizeRows is the sink of the third route: a start call sets up at most one resizer,
// the row calls feed and count, and finish compares the counts with the announced heights.
void check_rgb8(pixmoor::Result<pixmoor::DecodedImage> decoded) {
    if (!decoded) {
        if (decoded.error().empty()) std::abort();
        return;
    }
    if (decoded->width == 0 || decoded->height == 0) std::abort();
    const auto rgb = pixmoor::to_rgb8(std::move(decoded).value());
    if (!rgb) return;
    if (rgb->pixels.size() != std::size_t(rgb->width) * rgb->height * 3) std::abort();
}

// Refuses what the job would (see process_file), and resizes to a third of each edge.
class ResizeRows final : public pixmoor::JpegRowSink {
public:
    bool start(const pixmoor::JpegRowsStart& start) override {
        // Starting from 3.0 keeps the product in double, so large dimensions cannot wrap in 32
        // bits.
        const double whole = 3.0 * start.decoded.width * start.decoded.height;
        if (whole + static_cast<double>(start.library_bytes) > static_cast<double>(pixmoor::JobBudget::kCap) / 2) {
            return false;
        }
        decoded_ = start.decoded;
        // Adding 1 keeps the target above zero: 100 becomes 34 and 2 becomes 1. An edge of 1 stays
        // 1, and then no resizer is made and the rows are only counted.
        const pixmoor::Dimensions target{decoded_.width / 3 + 1, decoded_.height / 3 + 1};
        if (target.width != decoded_.width && target.height != decoded_.height) {
            resize_.emplace(decoded_, target, pixmoor::ResampleFilter::Lanczos3);
        }
        return true;
    }
    void take_row(std::uint8_t* row, std::size_t readable) override {
        if (readable < std::size_t{decoded_.width} * 3) std::abort();
        ++rows_;
        if (resize_) resize_->take_row(row, readable);
    }
    // Every other input takes the planes where they are offered.
    bool start_planes(const pixmoor::JpegPlanesStart& planes) override {
        // Reuses start for the memory check and to record decoded_, which the target below is
        // computed from.
        if (!take_planes_ || !start(planes.image)) return false;
        // start may have made the RGB row resizer; left in place, it would reach finish without
        // having been given a row.
        resize_.reset();
        chroma_ = planes.chroma;
        const pixmoor::Dimensions target{decoded_.width / 3 + 1, decoded_.height / 3 + 1};
        if (target.width != decoded_.width && target.height != decoded_.height) {
            if (planes_420_) {
                planes_to_420_.emplace(decoded_, planes.chroma, planes.chroma_step, target,
                                       pixmoor::ResampleFilter::Lanczos3, planes.group_rows);
            } else {
                planes_to_rgb_.emplace(decoded_, planes.chroma, planes.chroma_step, target,
                                       pixmoor::ResampleFilter::Lanczos3, planes.group_rows);
            }
        }
        return true;
    }
    void take_plane_rows(const std::uint8_t* const* luma, unsigned luma_rows, const std::uint8_t* const* cb,
                         const std::uint8_t* const* cr, unsigned chroma_rows) override {
        rows_ += luma_rows;
        chroma_rows_ += chroma_rows;
        if (planes_to_rgb_) planes_to_rgb_->take_rows(luma, luma_rows, cb, cr, chroma_rows);
        if (planes_to_420_) planes_to_420_->take_rows(luma, luma_rows, cb, cr, chroma_rows);
    }
    void finish() {
        if (rows_ != decoded_.height) std::abort();
        // Chroma rows are checked only when a plane resizer was made; the luma or RGB row count is
        // checked either way.
        if ((planes_to_rgb_ || planes_to_420_) && chroma_rows_ != chroma_.height) std::abort();
        if (resize_) static_cast<void>(std::move(*resize_).finish());
        if (planes_to_rgb_) static_cast<void>(std::move(*planes_to_rgb_).finish());
        if (planes_to_420_) {
            // And a smaller size made from those planes, as a job's next size is.
            const pixmoor::Ycc420Image planes = std::move(*planes_to_420_).finish();
            // Halving an edge of 1 gives 0, so it is raised back to 1; an edge of 5 gives 2.
            static_cast<void>(pixmoor::resize_ycc420(planes,
                                                     {std::max(planes.width / 2, 1u), std::max(planes.height / 2, 1u)},
                                                     pixmoor::ResampleFilter::Bilinear));
        }
    }

    // Both flags must be set before decoding, because start_planes reads them to choose the route.
    bool take_planes_ = false;
    bool planes_420_ = false;

private:
    pixmoor::Dimensions decoded_{0, 0};
    pixmoor::Dimensions chroma_{0, 0};
    std::optional<pixmoor::StreamingResize> resize_;
    std::optional<pixmoor::StreamingYccToRgbResize> planes_to_rgb_;
    std::optional<pixmoor::StreamingYcc420Resize> planes_to_420_;
    std::uint32_t rows_ = 0;
    std::uint32_t chroma_rows_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    check_rgb8(pixmoor::decode_image(bytes));
    check_rgb8(pixmoor::decode_jpeg_rgb(bytes));
    ResizeRows rows;
    // The input's length picks the route, so a given input always repeats it: 8 bytes asks for
    // planes into RGB, 12 for planes into 4:2:0, 6 for rows. Lengths that take planes are even, so
    // they also pass 64 below, while odd lengths pass no value.
    rows.take_planes_ = size % 4 == 0;
    rows.planes_420_ = size % 8 == 4;
    // finish runs only after a successful decode, since one that stopped midway could leave the
    // row counts short and abort without cause.
    if (pixmoor::decode_jpeg_rows(bytes, size % 2 == 0 ? std::optional<std::uint64_t>(64) : std::nullopt, rows)) {
        rows.finish();
    }
    return 0;
}
