#include "processing/output_pixels.hpp"

#include "processing/colour/srgb_conversion.hpp"
#include "processing/pixel_convert.hpp"
#include "processing/resample_to_long_edge.hpp"

namespace pixmoor {

Result<Rgb8Image> output_pixels(DecodedInput&& input, Orientation orientation, std::optional<std::uint32_t> long_edge,
                                ResampleFilter filter, std::span<const std::uint8_t> colour_profile) {
    convert_to_srgb(input.image, colour_profile);
    auto rgb = to_rgb8(std::move(input.image));
    if (!rgb) return rgb;
    Rgb8Image upright = turn_upright(std::move(rgb).value(), orientation);
    if (!long_edge) return upright;
    return resample_to_long_edge(std::move(upright), upright_dimensions(input.stored, orientation), *long_edge, filter);
}

}  // namespace pixmoor
