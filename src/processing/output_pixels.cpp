#include "processing/output_pixels.hpp"

#include "processing/colour/srgb_conversion.hpp"
#include "processing/decode.hpp"
#include "processing/pixel_convert.hpp"
#include "processing/resample_to_long_edge.hpp"

namespace pixmoor {

Result<Rgb8Image> output_pixels(DecodedInput&& input, Orientation orientation, std::optional<std::uint32_t> long_edge,
                                ResampleFilter filter, std::span<const std::uint8_t> colour_profile) {
    const Dimensions stored = input.stored;
    // A step holds the image it starts from until it is done, so that image counts with what the
    // step allocates; the decoder has already counted the conversion to RGB8.
    const auto within_cap = [stored](double held) -> Result<void> {
        if (held > static_cast<double>(kDecodeLimitBytes)) return image_too_large(stored.width, stored.height, held);
        return {};
    };
    convert_to_srgb(input.image, colour_profile);
    auto rgb = to_rgb8(std::move(input.image));
    if (!rgb) return rgb;
    const auto image_bytes = static_cast<double>(rgb->pixels.size());
    if (orientation != Orientation::AsStored) {
        if (auto fits = within_cap(2 * image_bytes); !fits) return fits.failure();
    }
    Rgb8Image upright = turn_upright(std::move(rgb).value(), orientation);
    if (!long_edge) return upright;
    const Dimensions full_size = upright_dimensions(stored, orientation);
    const Dimensions target = target_dimensions(full_size.width, full_size.height, *long_edge);
    if (target.width != upright.width || target.height != upright.height) {
        const double working = resize_working_bytes({upright.width, upright.height}, target, filter);
        if (auto fits = within_cap(image_bytes + working); !fits) return fits.failure();
    }
    return resample_to_long_edge(std::move(upright), full_size, *long_edge, filter);
}

}  // namespace pixmoor
