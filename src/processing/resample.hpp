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

// resize_rgb8 of the window of `source` alone: no sample outside it is weighed.
Rgb8Image resize_rgb8_window(const Rgb8Image& source, PixelWindow window, Dimensions target, ResampleFilter filter);

// resize_rgb8 fed with the source's rows top to bottom as they become available, for a source
// that is never whole in memory (a JPEG being decoded): only the rows that output rows still
// need are held. The output is byte for byte resize_rgb8's. Source and target
// differ in both width and height, and neither is empty.
class StreamingResize {
public:
    StreamingResize(Dimensions source, Dimensions target, ResampleFilter filter);
    // Of the window of `source` alone: rows above and below it are passed over, and only its
    // columns are read of the others. The window and target differ in both width and height.
    StreamingResize(Dimensions source, PixelWindow window, Dimensions target, ResampleFilter filter);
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

// Resizes keep the weight tables they made for the next resizes of the same sizes (at most a few
// MiB of them); this frees them, once no batch is running.
void forget_recent_weight_tables();

// The most bytes resize_rgb8 allocates from source to target, its output included: weight tables
// and row buffers grow with the source edges and the shrink factor, so an image of extreme
// proportions can need far more than its pixels.
double resize_working_bytes(Dimensions source, Dimensions target, ResampleFilter filter);

}  // namespace pixmoor
