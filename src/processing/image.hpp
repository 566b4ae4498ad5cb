#pragma once
// The image shapes of the pipeline: what a decoder produced, the packed 8-bit RGB image that
// resampling produces and every encoder takes, and the YCbCr planes a 4:2:0 JPEG is written from.

#include <cstdint>

#include "platform/pixel_buffer.hpp"

namespace pixmoor {

struct Dimensions {
    std::uint32_t width;
    std::uint32_t height;

    bool operator==(const Dimensions&) const = default;
};

// A rectangle of an image's pixels.
struct PixelWindow {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    Dimensions dimensions() const { return {width, height}; }
    bool operator==(const PixelWindow&) const = default;
};

inline PixelWindow whole(Dimensions image) { return {0, 0, image.width, image.height}; }

// Packed 8-bit RGB, rows top to bottom, no gap between rows: width * height * 3 bytes.
struct Rgb8Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PixelBuffer pixels;
};

// YCbCr as a 4:2:0 JPEG stores it: full-resolution luma, both chroma planes at half resolution
// along each axis (rounded up), each chroma sample standing for a 2x2 square of pixels. The luma
// plane is padded to even edges by repeating its last column and row, as the encoder reads it.
struct Ycc420Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PixelBuffer luma;
    PixelBuffer cb;
    PixelBuffer cr;

    std::uint32_t luma_stride() const { return width + (width & 1); }
    std::uint32_t luma_rows() const { return height + (height & 1); }
    Dimensions chroma() const { return {(width + 1) / 2, (height + 1) / 2}; }
};

enum class SampleType : std::uint8_t {
    U8,   // 0..255
    U16,  // 0..65535, native byte order
    F32,  // nominal 0.0..1.0, native float
};

// Bytes of one sample of the type.
constexpr unsigned sample_bytes(SampleType sample) {
    switch (sample) {
        case SampleType::U8: return 1;
        case SampleType::U16: return 2;
        case SampleType::F32: return 4;
    }
    return 1;
}

// A decoded image in the layout its decoder produced: 1 (grey), 2 (grey + alpha),
// 3 (RGB) or 4 (RGBA) interleaved channels, rows packed without gaps.
struct DecodedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t channels = 3;
    SampleType sample = SampleType::U8;
    PixelBuffer data;

    bool is_rgb8() const { return channels == 3 && sample == SampleType::U8; }
};

}  // namespace pixmoor
