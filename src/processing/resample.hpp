#pragma once
// Shrinking (and, when asked, enlarging) packed RGB8 images by separable convolution.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "processing/image.hpp"

namespace pixmoor {

enum class ResampleFilter { Bilinear, Lanczos3 };

// Size of an image of width x height shrunk so its longer edge is long_edge; never enlarged.
// L = max(w,h); if L <= long_edge -> (w,h) unchanged. Else f = double(long_edge)/double(L);
// each edge = round(edge * f) with rounding half away from zero, clamped to 0..UINT32_MAX,
// 0 raised to 1.
Dimensions target_dimensions(std::uint32_t width, std::uint32_t height, std::uint32_t long_edge);

// Separable two-pass convolution resize of packed RGB8 to exactly width x height, rounded to 8
// bits between the passes: the vertical pass first (its kernel is the cheaper per sample, and the
// horizontal one then runs on output rows only), unless the source rows of one vertical window
// pass 2 MiB (a very wide image shrunk a lot), when the horizontal pass goes first. Both orders
// are equally close to the unrounded two-dimensional convolution. Each output sample is the
// normalised weighted sum of the source samples under the kernel centred on the output pixel's
// centre mapped into the source; when shrinking, the kernel is widened by the scale factor.
// Keeps no state between calls: any number of threads may call it at once.
Rgb8Image resize_rgb8(const Rgb8Image& source, std::uint32_t width, std::uint32_t height, ResampleFilter filter);

// resize_rgb8 fed with the source's rows top to bottom as they become available, for a source
// that is never whole in memory (a JPEG being decoded): only the rows that output rows still
// need are held. The output is byte for byte resize_rgb8's. Source and target
// differ in both width and height, and neither is empty.
class StreamingResize {
public:
    StreamingResize(Dimensions source, Dimensions target, ResampleFilter filter);
    StreamingResize(StreamingResize&&) noexcept;
    StreamingResize& operator=(StreamingResize&&) noexcept;
    ~StreamingResize();

    // The next source row (source width * 3 bytes); `readable` bytes from `row` on may be read,
    // the row's own included.
    void take_row(const std::uint8_t* row, std::size_t readable);

    // take_row for a row that stays where it is, unchanged, until finish: it is read in place
    // rather than copied.
    void take_lasting_row(const std::uint8_t* row, std::size_t readable);

    // The resized image, once every source row has been taken.
    Rgb8Image finish() &&;

private:
    void take(const std::uint8_t* row, std::size_t readable, bool lasting);

    struct State;
    std::unique_ptr<State> state_;
};

// What a StreamingYccResize makes: packed RGB8, or the planes of a 4:2:0 JPEG, its chroma
// filtered straight to half the target's resolution.
enum class YccOutput { Rgb, Planes420 };

// A YCbCr image held as planes, its chroma at full or half resolution (a JPEG's own samples),
// resized while its rows arrive. Each plane is filtered vertically at its own resolution, a chroma
// sample standing at the centre of the image samples it covers. For RGB output the chroma is then
// repeated across, as a plain upsampler does, the three are filtered horizontally as one image,
// and each output pixel is turned into RGB with the JFIF equations. For 4:2:0 output each plane is
// filtered across at its own resolution too, the chroma to half the target's width and height,
// each output chroma sample at the centre of the 2x2 pixels it stands for. No full-size RGB row is
// ever made. Neither luma nor target is empty; an edge may keep its length (the filters then weigh
// the sample at no distance 1 and those whole steps from it 0).
class StreamingYccResize {
public:
    // chroma_step: image samples per chroma sample along each axis, 1 or 2; chroma: the chroma
    // planes' size, the luma's divided by the step and rounded up. rows_per_group: the most rows
    // of one plane that arrive in one take_rows.
    StreamingYccResize(Dimensions luma, Dimensions chroma, Dimensions chroma_step, Dimensions target,
                       ResampleFilter filter, std::uint32_t rows_per_group, YccOutput output = YccOutput::Rgb);
    StreamingYccResize(StreamingYccResize&&) noexcept;
    StreamingYccResize& operator=(StreamingYccResize&&) noexcept;
    ~StreamingYccResize();

    // The next rows of the planes, top to bottom: luma rows are the plane's width long, chroma
    // rows the chroma planes'. Copied: the rows may change once the call returns.
    void take_rows(const std::uint8_t* const* luma, unsigned luma_rows, const std::uint8_t* const* cb,
                   const std::uint8_t* const* cr, unsigned chroma_rows);

    // The resized image, once every row of every plane has been taken: finish for RGB output,
    // finish_planes for 4:2:0 planes.
    Rgb8Image finish() &&;
    Ycc420Image finish_planes() &&;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// 4:2:0 planes resized to `target` with StreamingYccResize. Neither is empty.
Ycc420Image resize_ycc420(const Ycc420Image& source, Dimensions target, ResampleFilter filter);

// Resizes keep the weight tables they made for the next resizes of the same sizes (at most a few
// MiB of them); this frees them, once a batch has ended.
void forget_recent_weight_tables();

// The most bytes resize_rgb8 allocates from source to target, its output included: weight tables
// and row buffers grow with the source edges and the shrink factor, so an image of extreme
// proportions can need far more than its pixels.
double resize_working_bytes(Dimensions source, Dimensions target, ResampleFilter filter);

}  // namespace pixmoor
