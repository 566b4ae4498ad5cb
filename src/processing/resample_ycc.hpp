#pragma once
// Resizing a YCbCr image held as planes, its chroma at full or half resolution (a JPEG's own
// samples), while its rows arrive: to packed RGB8, or to the planes of a 4:2:0 JPEG. One type per
// output, so that the finish of one cannot be called on the other.

#include <cstdint>
#include <memory>

#include "processing/image.hpp"
#include "processing/resample.hpp"

namespace pixmoor {

// Both take the planes the same way. Each plane is filtered vertically at its own resolution, a
// chroma sample standing at the centre of the image samples it covers. Neither luma nor target is
// empty; an edge may keep its length (the filters then weigh the sample at no distance 1 and those
// whole steps from it 0).
//
// chroma_step: image samples per chroma sample along each axis, 1 or 2; chroma: the chroma
// planes' size, the luma's divided by the step and rounded up. rows_per_group: the most rows of one
// plane that arrive in one take_rows. take_rows: the next rows of the planes, top to bottom, luma
// rows the plane's width long, chroma rows the chroma planes'; copied, so the rows may change once
// the call returns. finish: the resized image, once every row of every plane has been taken.

// To RGB: the chroma is repeated across, as a plain upsampler does, the three are filtered
// horizontally as one image, and each output pixel is turned into RGB with the JFIF equations. No
// full-size RGB row is ever made.
class StreamingYccToRgbResize {
public:
    StreamingYccToRgbResize(Dimensions luma, Dimensions chroma, Dimensions chroma_step, Dimensions target,
                            ResampleFilter filter, std::uint32_t rows_per_group);
    StreamingYccToRgbResize(StreamingYccToRgbResize&&) noexcept;
    StreamingYccToRgbResize& operator=(StreamingYccToRgbResize&&) noexcept;
    ~StreamingYccToRgbResize();

    void take_rows(const std::uint8_t* const* luma, unsigned luma_rows, const std::uint8_t* const* cb,
                   const std::uint8_t* const* cr, unsigned chroma_rows);
    Rgb8Image finish() &&;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// To 4:2:0 planes: each plane is filtered across at its own resolution too, the chroma to half the
// target's width and height, each output chroma sample at the centre of the 2x2 pixels it stands for.
class StreamingYcc420Resize {
public:
    StreamingYcc420Resize(Dimensions luma, Dimensions chroma, Dimensions chroma_step, Dimensions target,
                          ResampleFilter filter, std::uint32_t rows_per_group);
    StreamingYcc420Resize(StreamingYcc420Resize&&) noexcept;
    StreamingYcc420Resize& operator=(StreamingYcc420Resize&&) noexcept;
    ~StreamingYcc420Resize();

    void take_rows(const std::uint8_t* const* luma, unsigned luma_rows, const std::uint8_t* const* cb,
                   const std::uint8_t* const* cr, unsigned chroma_rows);
    Ycc420Image finish() &&;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// 4:2:0 planes resized to `target` with StreamingYcc420Resize. Neither is empty.
Ycc420Image resize_ycc420(const Ycc420Image& source, Dimensions target, ResampleFilter filter);

}  // namespace pixmoor
