#pragma once
// Test images for the encoders: a smooth gradient with a little noise compresses like a photo
// (neither trivially like a flat colour nor hopelessly like pure noise). With edge_tile, a
// checkerboard of that many pixels a square adds hard edges, as between objects in a scene.

#include <cmath>
#include <cstdint>

#include "processing/image.hpp"

namespace pixmoor {

inline Rgb8Image photo_like_image(std::uint32_t width, std::uint32_t height, std::uint32_t noise_amplitude = 12,
                                  std::uint32_t edge_tile = 0) {
    Rgb8Image image{width, height, PixelBuffer(std::size_t{width} * height * 3)};
    std::uint32_t noise = 2024;
    std::size_t i = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const int edge = edge_tile == 0 ? 0 : ((x / edge_tile + y / edge_tile) % 2 ? 16 : -16);
            for (std::uint32_t c = 0; c < 3; ++c) {
                noise = noise * 1664525u + 1013904223u;
                const double smooth = 128 + 80 * std::sin(x * 0.05 + c * 1.3) * std::cos(y * 0.04 - c * 0.7);
                const int value = static_cast<int>(smooth) + static_cast<int>((noise >> 24) % (noise_amplitude + 1)) -
                                  static_cast<int>(noise_amplitude / 2) + edge;
                image.pixels[i++] = static_cast<std::uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
            }
        }
    }
    return image;
}

}  // namespace pixmoor
