#pragma once
// Peak signal-to-noise ratio of two same-sized 8-bit RGB images, the measure the tests compare
// decodes and resizes by: 99 dB for identical pixels.

#include <cmath>
#include <cstddef>

#include "processing/image.hpp"

namespace pixmoor {

inline double psnr(const Rgb8Image& a, const Rgb8Image& b) {
    if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 0.0;
    double squared = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        const double d = double(a.pixels[i]) - double(b.pixels[i]);
        squared += d * d;
    }
    const double mse = squared / double(a.pixels.size());
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace pixmoor
