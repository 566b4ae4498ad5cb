#pragma once
// Conversion of embedded colour profiles to sRGB through Little CMS, so that an output, which
// carries no profile and is therefore read as sRGB, looks as its input did in a colour-managed
// viewer. Every conversion is relative colorimetric with black-point compensation.
//
// A profile is skipped, and the pixels left as they are, when Little CMS cannot read it or
// build the conversion, when its colour space does not fit the pixels, or when it describes sRGB
// already: its colorants and tone curves, not its name, are compared with sRGB's, and a profile
// whose conversion would move no 8-bit level by half a step counts as sRGB.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "base/buffer.hpp"
#include "processing/image.hpp"

namespace pixmoor {

// The colour step of the pipeline: a decoded image converted in place, in its own sample type
// (a 16-bit image keeps its precision through the conversion), from its input's RGB or grey
// profile to sRGB. Alpha is left alone. A grey profile converts each colour sample alike, so a
// grey image stays grey whether it was decoded as grey or as RGB.
void convert_to_srgb(DecodedImage& image, std::span<const std::uint8_t> profile);

// Frees a Little CMS transform.
struct ColourTransformDeleter {
    void operator()(void* transform) const;
};

// convert_to_srgb's conversion for pixels of a layout, made once and applied to any run of
// pixels, a row at a time if need be: the bytes come out as convert_to_srgb's. One object is
// used by one thread at a time.
class SrgbConversion {
public:
    using Deleter = ColourTransformDeleter;
    SrgbConversion(std::unique_ptr<void, Deleter> transform, std::size_t step, unsigned samples_per_pixel)
        : transform_(std::move(transform)), step_(step), samples_per_pixel_(samples_per_pixel) {}

    // `count` pixels from `pixels` on, converted in place.
    void convert(std::uint8_t* pixels, std::uint64_t count) const;

private:
    std::unique_ptr<void, Deleter> transform_;
    std::size_t step_;
    unsigned samples_per_pixel_;
};

// Whether convert_to_srgb changes pixels described by the profile: an RGB or grey profile that
// Little CMS reads and that does not describe sRGB.
bool converts_to_srgb(std::span<const std::uint8_t> profile);

// Nothing when convert_to_srgb would leave such pixels as they are.
std::optional<SrgbConversion> srgb_conversion_for(std::span<const std::uint8_t> profile, std::uint8_t channels,
                                                  SampleType sample);

// The RGB profile that the code points of a HEIF or AVIF nclx colour box (ITU-T H.273) describe,
// for convert_to_srgb: the primaries with their white point, and the transfer curve, the BT.709
// family of curves (1, 6, 14, 15) read as sRGB's, as displays show such stills. Nothing when
// the primaries are sRGB's (BT.709) or unspecified, whatever the transfer: such files are taken as
// sRGB, as untagged ones are. Nothing as well for a transfer no ICC tone curve expresses (PQ, HLG,
// the logarithmic ones, unspecified) or for primaries without a white point of their own (CIE XYZ):
// those pixels stay as decoded. The matrix coefficients are the decoder's: they only turn YCbCr
// into RGB.
std::optional<Bytes> rgb_profile_for_cicp(std::uint16_t colour_primaries, std::uint16_t transfer_characteristics);

// From 8-bit CMYK to packed 8-bit sRGB through a CMYK profile. One object is used by one thread
// at a time.
class CmykToSrgb {
public:
    using Deleter = ColourTransformDeleter;
    explicit CmykToSrgb(std::unique_ptr<void, Deleter> transform) : transform_(std::move(transform)) {}

    // `pixels` CMYK pixels (4 bytes each) from `cmyk` into packed RGB at `rgb`.
    void convert(const std::uint8_t* cmyk, std::uint8_t* rgb, std::size_t pixels) const;

private:
    std::unique_ptr<void, Deleter> transform_;
};

// inverted: 255 is no ink, as Adobe's applications store CMYK JPEGs; otherwise 0 is no ink.
// Nothing when the profile is not a CMYK profile Little CMS can use.
std::optional<CmykToSrgb> cmyk_to_srgb(std::span<const std::uint8_t> profile, bool inverted);

}  // namespace pixmoor
