#include "processing/resample_to_long_edge.hpp"

#include "processing/pixel_convert.hpp"

namespace pixmoor {

Result<Rgb8Image> to_upright_rgb8(DecodedImage&& source, ExifOrientation orientation) {
    auto rgb = to_rgb8(std::move(source));
    if (!rgb || orientation == ExifOrientation::AsStored) return rgb;
    return turn_upright(std::move(rgb).value(), orientation);
}

Result<Rgb8Image> resample_to_long_edge(DecodedImage&& source, std::uint32_t long_edge, ResampleFilter filter,
                                        ExifOrientation orientation) {
    const Dimensions stored{source.width, source.height};
    return resample_to_long_edge(std::move(source), stored, long_edge, filter, orientation);
}

Result<Rgb8Image> resample_to_long_edge(DecodedImage&& source, Dimensions stored, std::uint32_t long_edge,
                                        ResampleFilter filter, ExifOrientation orientation) {
    auto rgb = to_upright_rgb8(std::move(source), orientation);
    if (!rgb) return rgb;
    const Dimensions upright = swaps_axes(orientation) ? Dimensions{stored.height, stored.width} : stored;
    const Dimensions target = target_dimensions(upright.width, upright.height, long_edge);
    if (target.width == rgb->width && target.height == rgb->height) return rgb;
    return resize_rgb8(*rgb, target.width, target.height, filter);
}

}  // namespace pixmoor
