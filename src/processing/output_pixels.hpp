#pragma once
// From a decoded input to the pixels an encoder takes: four steps, each in a file of its own.

#include <cstdint>
#include <optional>
#include <span>

#include "base/result.hpp"
#include "processing/input_format.hpp"
#include "processing/job_budget.hpp"
#include "processing/resample.hpp"
#include "processing/turn_upright.hpp"

namespace pixmoor {

// convert_to_srgb with the input's colour profile (empty when it has none), then to_rgb8, then
// turn_upright. Colours are converted before the samples are cut to 8 bits, so 16-bit inputs
// keep their precision through it. The upright image is what every size of the file is made
// from. Fails with the "too large" text when turning would take the job past its budget before
// it allocates the turned copy.
Result<Rgb8Image> upright_pixels(DecodedInput&& input, Orientation orientation,
                                 std::span<const std::uint8_t> colour_profile = {},
                                 const JobBudget& budget = JobBudget());

// The pixels of an output of `target` size made from `window` of `source` (the upright image,
// or a smaller copy of it made with the same filter; an empty window: all of it) of an upright
// image that the file stores as full_size. Nothing when `source` already is the output. The
// budget holds what the job keeps beside the resampler's own buffers (the source and every image
// kept for the next sizes): with them it stays within the cap, or the step fails with the "too
// large" text before it allocates.
Result<std::optional<Rgb8Image>> resized_pixels(const Rgb8Image& source, Dimensions full_size, PixelWindow window,
                                                Dimensions target, ResampleFilter filter, const JobBudget& budget);

// resized_pixels for 4:2:0 planes made for a larger output, whole.
Result<std::optional<Ycc420Image>> resized_planes(const Ycc420Image& source, Dimensions full_size, Dimensions target,
                                                  ResampleFilter filter, const JobBudget& budget);

}  // namespace pixmoor
