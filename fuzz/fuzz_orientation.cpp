// The Orientation tag of an EXIF segment, turning a small image by it, and setting it upright.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "processing/exif/orientation.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pixmoor;
    const std::span<const std::uint8_t> segment(data, size);
    const Orientation orientation = read_exif_orientation(segment);
    const auto value = static_cast<unsigned>(orientation);
    if (value < 1 || value > 8) std::abort();

    Rgb8Image image;
    image.width = 3;
    image.height = 2;
    image.pixels.assign(image.width * image.height * 3, 7);
    const Rgb8Image upright = turn_upright(std::move(image), orientation);
    const bool swaps = value >= 5;
    if (upright.width != (swaps ? 2u : 3u) || upright.height != (swaps ? 3u : 2u)) std::abort();
    if (upright.pixels.size() != 18) std::abort();

    // Rewritten in place: same length, only the tag's value may differ, and it then reads as 1.
    const Bytes rewritten = with_upright_orientation(segment);
    if (rewritten.size() != size || read_exif_orientation(rewritten) != Orientation::AsStored) std::abort();
    std::size_t changed = 0;
    for (std::size_t i = 0; i < size; ++i) changed += rewritten[i] != data[i] ? 1 : 0;
    if (changed > 2) std::abort();
    return 0;
}
