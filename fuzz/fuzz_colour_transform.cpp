// Profile bytes made into conversions to sRGB and run over every layout a decoder produces, and
// into a CMYK conversion.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "processing/colour/srgb_conversion.hpp"

namespace {

// Runs arbitrary bytes as a colour profile through both conversion entries. The fuzz entry calls
// convert_layout for one to four channels at 8 and 16 bits and for three-channel float, then
// converts a few CMYK pixels if a transform could be built. A rejected profile is fine, but an
// image whose byte count changes aborts.
void convert_layout(std::span<const std::uint8_t> profile, std::uint8_t channels, pixmoor::SampleType sample,
                    std::size_t sample_size) {
    constexpr std::uint32_t width = 7;
    constexpr std::uint32_t height = 3;
    pixmoor::DecodedImage image{width, height, channels, sample, {}};
    image.data.resize(std::size_t{width} * height * channels * sample_size);
    // The cast wraps the pattern at 256, so byte 7 is 259 - 256 = 3.
    for (std::size_t i = 0; i < image.data.size(); ++i) image.data[i] = static_cast<std::uint8_t>(i * 37);
    const std::size_t size = image.data.size();
    pixmoor::convert_to_srgb(image, profile);
    if (image.data.size() != size) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pixmoor;
    const std::span<const std::uint8_t> profile(data, size);
    for (const std::uint8_t channels : {1, 2, 3, 4}) {
        convert_layout(profile, channels, SampleType::U8, 1);
        convert_layout(profile, channels, SampleType::U16, 2);
    }
    convert_layout(profile, 3, SampleType::F32, 4);
    for (const bool inverted : {false, true}) {
        if (const auto cmyk = cmyk_to_srgb(profile, inverted)) {
            // Five pixels: all channels at 0, all at 255, one at 255, then two mixtures.
            std::uint8_t inks[4 * 5] = {0, 0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 0, 255, 0, 128, 30, 60, 90, 120};
            std::uint8_t rgb[3 * 5];
            cmyk->convert(inks, rgb, 5);
        }
    }
    return 0;
}
