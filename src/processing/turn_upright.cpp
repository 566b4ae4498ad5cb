#include "processing/turn_upright.hpp"

#include <algorithm>

namespace pixmoor {
namespace {

// Source pixel of output pixel (x, y): sx = ax + bx*x + cx*y, sy = ay + by*x + cy*y, where an
// a-term of 1 stands for the last column (W - 1) or row (H - 1).
struct SourceMapping {
    int ax, bx, cx, ay, by, cy;
};

SourceMapping mapping_for(Orientation orientation) {
    switch (orientation) {
        case Orientation::MirrorHorizontal: return {1, -1, 0, 0, 0, 1};
        case Orientation::Rotate180: return {1, -1, 0, 1, 0, -1};
        case Orientation::MirrorVertical: return {0, 1, 0, 1, 0, -1};
        case Orientation::Transpose: return {0, 0, 1, 0, 1, 0};
        case Orientation::RotateClockwise: return {0, 0, 1, 1, -1, 0};
        case Orientation::Transverse: return {1, 0, -1, 1, -1, 0};
        case Orientation::RotateCounterClockwise: return {1, 0, -1, 0, 1, 0};
        default: return {0, 1, 0, 0, 0, 1};
    }
}

}  // namespace

Rgb8Image turn_upright(Rgb8Image&& image, Orientation orientation) {
    if (orientation == Orientation::AsStored || image.width == 0 || image.height == 0) return std::move(image);
    const SourceMapping m = mapping_for(orientation);
    const bool swaps = swaps_axes(orientation);
    const std::int64_t width = image.width, height = image.height;

    const std::int64_t start = (m.ay * (height - 1) * width + m.ax * (width - 1)) * 3;
    const std::int64_t step_x = (m.by * width + m.bx) * 3;
    const std::int64_t step_y = (m.cy * width + m.cx) * 3;

    Rgb8Image upright;
    upright.width = swaps ? image.height : image.width;
    upright.height = swaps ? image.width : image.height;
    upright.pixels.resize(image.pixels.size());
    const std::uint8_t* source = image.pixels.data();
    std::uint8_t* const out = upright.pixels.data();
    const std::int64_t out_width = upright.width, out_height = upright.height;
    // Square tiles, so that a turn by 90 degrees reads a few source rows at a time instead of
    // striding through the whole image for every output row.
    constexpr std::int64_t kTile = 64;
    for (std::int64_t tile_y = 0; tile_y < out_height; tile_y += kTile) {
        const std::int64_t end_y = std::min(out_height, tile_y + kTile);
        for (std::int64_t tile_x = 0; tile_x < out_width; tile_x += kTile) {
            const std::int64_t end_x = std::min(out_width, tile_x + kTile);
            for (std::int64_t y = tile_y; y < end_y; ++y) {
                std::int64_t from = start + y * step_y + tile_x * step_x;
                std::uint8_t* to = out + (y * out_width + tile_x) * 3;
                for (std::int64_t x = tile_x; x < end_x; ++x, from += step_x, to += 3) {
                    to[0] = source[from];
                    to[1] = source[from + 1];
                    to[2] = source[from + 2];
                }
            }
        }
    }
    return upright;
}

}  // namespace pixmoor
