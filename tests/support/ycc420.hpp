#pragma once
// An RGB image taken to 4:2:0 planes the way a JPEG encoder takes it: the JFIF equations on each
// pixel, the chroma averaged over each 2x2 square, the edges repeated where a square or the luma
// plane's even padding runs past them.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "processing/image.hpp"

namespace pixmoor {

inline Ycc420Image ycc420_of(const Rgb8Image& rgb) {
    Ycc420Image planes{rgb.width, rgb.height, {}, {}, {}};
    const auto channel = [&](std::uint32_t x, std::uint32_t y, int c) {
        const std::uint8_t* p =
            &rgb.pixels[(std::size_t{std::min(y, rgb.height - 1)} * rgb.width + std::min(x, rgb.width - 1)) * 3];
        const double r = p[0], g = p[1], b = p[2];
        if (c == 0) return 0.299 * r + 0.587 * g + 0.114 * b;
        if (c == 1) return 128 - 0.168736 * r - 0.331264 * g + 0.5 * b;
        return 128 + 0.5 * r - 0.418688 * g - 0.081312 * b;
    };
    const auto to_u8 = [](double v) { return static_cast<std::uint8_t>(std::clamp(v + 0.5, 0.0, 255.0)); };
    for (std::uint32_t y = 0; y < planes.luma_rows(); ++y) {
        for (std::uint32_t x = 0; x < planes.luma_stride(); ++x) planes.luma.push_back(to_u8(channel(x, y, 0)));
    }
    const Dimensions chroma = planes.chroma();
    for (std::uint32_t y = 0; y < chroma.height; ++y) {
        for (std::uint32_t x = 0; x < chroma.width; ++x) {
            for (int c = 1; c <= 2; ++c) {
                double sum = 0;
                for (std::uint32_t d = 0; d < 4; ++d) sum += channel(2 * x + d % 2, 2 * y + d / 2, c);
                (c == 1 ? planes.cb : planes.cr).push_back(to_u8(sum / 4));
            }
        }
    }
    return planes;
}

}  // namespace pixmoor
