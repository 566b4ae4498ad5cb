// Conversion of decoded images to packed 8-bit RGB. One loop per layout, instantiated per sample
// type, so the common 8-bit cases compile to tight loops without a branch per pixel.

#include "processing/pixel_convert.hpp"

#include <cstring>
#include <limits>

#include <fmt/format.h>

namespace pixmoor {
namespace {

// Each sample type: its plain value in 8 bits, and a colour sample over white at a given alpha,
// out = round(255 * (c * a + (1 - a))) with c and a taken as fractions of full scale.
struct U8Samples {
    using T = std::uint8_t;
    static std::uint8_t plain(T value) { return value; }
    static std::uint8_t over_white(T colour, T alpha) {
        // Exact: 255 is odd, so c * a + 255 * (255 - a) over 255 never ends in exactly .5.
        return static_cast<std::uint8_t>((unsigned{colour} * alpha + 255u * (255u - alpha) + 127u) / 255u);
    }
};

struct U16Samples {
    using T = std::uint16_t;
    static std::uint8_t plain(T value) {
        return static_cast<std::uint8_t>((std::uint32_t{value} * 255u + 32767u) / 65535u);
    }
    static std::uint8_t over_white(T colour, T alpha) {
        // The numerator is exact in a double and the quotient is never within 1e-10 of a
        // half, so multiplying by the rounded reciprocal still rounds like exact arithmetic.
        constexpr double scale = 255.0 / (65535.0 * 65535.0);
        const double covered = double(colour) * alpha + 65535.0 * (65535.0 - alpha);
        // NOLINTNEXTLINE(bugprone-incorrect-roundings): the sum of two products of non-negatives
        return static_cast<std::uint8_t>(covered * scale + 0.5);
    }
};

struct F32Samples {
    using T = float;
    static float unit(float value) {
        if (!(value > 0.0f)) return 0.0f;  // NaN included
        return value < 1.0f ? value : 1.0f;
    }
    // NOLINTNEXTLINE(bugprone-incorrect-roundings): unit() is never negative
    static std::uint8_t plain(T value) { return static_cast<std::uint8_t>(unit(value) * 255.0f + 0.5f); }
    static std::uint8_t over_white(T colour, T alpha) {
        const float a = unit(alpha);
        // NOLINTNEXTLINE(bugprone-incorrect-roundings): a blend of values in 0..1 is never negative
        return static_cast<std::uint8_t>((unit(colour) * a + (1.0f - a)) * 255.0f + 0.5f);
    }
};

template <class Samples, unsigned Channels>
void convert_pixel(const std::uint8_t* source, std::uint8_t* out) {
    using T = typename Samples::T;
    T s[Channels];
    std::memcpy(s, source, sizeof s);
    if constexpr (Channels == 1) {
        out[0] = out[1] = out[2] = Samples::plain(s[0]);
    } else if constexpr (Channels == 2) {
        out[0] = out[1] = out[2] = Samples::over_white(s[0], s[1]);
    } else if constexpr (Channels == 3) {
        out[0] = Samples::plain(s[0]);
        out[1] = Samples::plain(s[1]);
        out[2] = Samples::plain(s[2]);
    } else {
        out[0] = Samples::over_white(s[0], s[3]);
        out[1] = Samples::over_white(s[1], s[3]);
        out[2] = Samples::over_white(s[2], s[3]);
    }
}

// Front to back. In one buffer this needs at least three bytes a source pixel: pixel i is read
// before its three bytes are written, and those never reach pixel i + 1.
template <class Samples, unsigned Channels>
void convert_pixels(const std::uint8_t* source, std::uint8_t* out, std::size_t pixels) {
    constexpr std::size_t step = Channels * sizeof(typename Samples::T);
    for (std::size_t i = 0; i < pixels; ++i, source += step, out += 3) convert_pixel<Samples, Channels>(source, out);
}

// Back to front, for fewer than three bytes a source pixel: in one buffer, pixel i's output
// starts at 3i, past every byte of the pixels before it, which are still to be read.
template <class Samples, unsigned Channels>
void convert_pixels_backward(const std::uint8_t* source, std::uint8_t* out, std::size_t pixels) {
    constexpr std::size_t step = Channels * sizeof(typename Samples::T);
    for (std::size_t i = pixels; i-- > 0;) convert_pixel<Samples, Channels>(source + i * step, out + i * 3);
}

template <class Samples>
void convert_layout(unsigned channels, const std::uint8_t* source, std::uint8_t* out, std::size_t pixels,
                    bool backward) {
    switch (channels) {
        case 1:
            return backward ? convert_pixels_backward<Samples, 1>(source, out, pixels)
                            : convert_pixels<Samples, 1>(source, out, pixels);
        case 2:
            return backward ? convert_pixels_backward<Samples, 2>(source, out, pixels)
                            : convert_pixels<Samples, 2>(source, out, pixels);
        case 3: return convert_pixels<Samples, 3>(source, out, pixels);
        default: return convert_pixels<Samples, 4>(source, out, pixels);
    }
}

}  // namespace

Result<Rgb8Image> to_rgb8(DecodedImage&& image) {
    if (image.channels < 1 || image.channels > 4) {
        return fail(fmt::format("Image conversion: unsupported channel count {}", image.channels));
    }
    const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
    const std::uint64_t pixel_bytes = std::uint64_t{image.channels} * sample_bytes(image.sample);
    if (pixels > std::numeric_limits<std::size_t>::max() / pixel_bytes || image.data.size() < pixels * pixel_bytes) {
        return fail("Image conversion: source buffer too small");
    }

    Rgb8Image out;
    out.width = image.width;
    out.height = image.height;
    if (image.is_rgb8()) {
        out.pixels = std::move(image.data);
        out.pixels.resize(static_cast<std::size_t>(pixels * 3));  // shrinking keeps the storage
        return out;
    }
    // The conversion reuses the decoder's buffer wherever it can: front to back when a pixel
    // takes at least three bytes, back to front when it takes fewer and the buffer has room for
    // the RGB8 image (decoders allocate it so). That spares a second buffer of the whole image,
    // which the job's memory cap would have to hold too, and the first-touch faults on its pages.
    const std::size_t rgb_bytes = static_cast<std::size_t>(pixels * 3);
    const bool forward_in_place = pixel_bytes >= 3;
    const bool backward_in_place = !forward_in_place && image.data.capacity() >= rgb_bytes;
    if (backward_in_place) image.data.resize(rgb_bytes);
    if (!forward_in_place && !backward_in_place) out.pixels.resize(rgb_bytes);
    const bool in_place = forward_in_place || backward_in_place;
    const std::uint8_t* source = image.data.data();
    std::uint8_t* target = in_place ? image.data.data() : out.pixels.data();
    switch (image.sample) {
        case SampleType::U8:
            convert_layout<U8Samples>(image.channels, source, target, pixels, backward_in_place);
            break;
        case SampleType::U16:
            convert_layout<U16Samples>(image.channels, source, target, pixels, backward_in_place);
            break;
        case SampleType::F32:
            convert_layout<F32Samples>(image.channels, source, target, pixels, backward_in_place);
            break;
    }
    if (in_place) {
        out.pixels = std::move(image.data);
        out.pixels.resize(rgb_bytes);
    }
    return out;
}

}  // namespace pixmoor
