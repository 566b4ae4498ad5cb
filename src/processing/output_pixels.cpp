/*
 * Brings a decoded image to upright RGB8 and makes the resized pixels or planes of each output
 * from it. Steps that need large extra buffers ask the job's budget first and return its failure
 * instead of allocating. An empty optional from the resize functions is a success: the caller
 * should use the source as it is.
 */
#include "processing/output_pixels.hpp"

#include "processing/colour/srgb_conversion.hpp"
#include "processing/decode/decode.hpp"
#include "processing/pixel_convert.hpp"
#include "processing/resample_ycc.hpp"

namespace pixmoor {
Result<Rgb8Image> upright_pixels(DecodedInput&& input, Orientation orientation,
                                 std::span<const std::uint8_t> colour_profile, const JobBudget& budget) {
    // The decoder has already counted the conversion to RGB8; turning holds the image it starts
    // from until the turned copy is whole.
    convert_to_srgb(input.image, colour_profile);
    auto rgb = to_rgb8(std::move(input.image));
    if (!rgb) return rgb;
    if (orientation != Orientation::AsStored) {
        // Twice the image, for the unturned pixels and the turned copy together: 4000 x 3000 takes
        // 36,000,000 bytes, so 72,000,000 are checked.
        if (auto fits = budget.check(input.stored, 2 * static_cast<double>(rgb->pixels.size())); !fits) {
            return fits.failure();
        }
    }
    return turn_upright(std::move(rgb).value(), orientation);
}

Result<std::optional<Rgb8Image>> resized_pixels(const Rgb8Image& source, Dimensions full_size, PixelWindow window,
                                                Dimensions target, ResampleFilter filter, const JobBudget& budget) {
    const Dimensions source_size{source.width, source.height};
    // Must precede the comparison and the estimate below, which both need the real window.
    if (window.width == 0 || window.height == 0) window = whole(source_size);
    // Equal dimensions are not enough: a smaller window still has to be resampled to the target.
    if (target == source_size && window == whole(source_size)) return std::optional<Rgb8Image>();
    const double working = resize_working_bytes(window.dimensions(), target, filter);
    if (auto fits = budget.check(full_size, working); !fits) return fits.failure();
    return std::optional<Rgb8Image>(resize_rgb8_window(source, window, target, filter));
}

Result<std::optional<Ycc420Image>> resized_planes(const Ycc420Image& source, Dimensions full_size, Dimensions target,
                                                  ResampleFilter filter, const JobBudget& budget) {
    if (target.width == source.width && target.height == source.height) return std::optional<Ycc420Image>();
    // The planes take half the bytes of RGB at every step: the RGB resize's need bounds theirs.
    const double working = resize_working_bytes({source.width, source.height}, target, filter);
    // The budget is given the stored size, as `source` may already be a smaller copy.
    if (auto fits = budget.check(full_size, working); !fits) return fits.failure();
    return std::optional<Ycc420Image>(resize_ycc420(source, target, filter));
}

}  // namespace pixmoor
