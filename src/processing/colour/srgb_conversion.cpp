#include "processing/colour/srgb_conversion.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <lcms2.h>

namespace pixmoor {
namespace {

struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;
using Transform = std::unique_ptr<void, ColourTransformDeleter>;

Profile open_profile(std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || bytes.size() > std::numeric_limits<cmsUInt32Number>::max()) return nullptr;
    return Profile(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
}

double srgb_encoded(double linear) {
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

// A curve that, encoded again as sRGB, gives back every 8-bit level within half a step.
bool is_srgb_curve(const void* tag) {
    const auto* curve = static_cast<const cmsToneCurve*>(tag);
    if (curve == nullptr) return false;
    for (int level = 0; level < 256; ++level) {
        const double linear = cmsEvalToneCurveFloat(curve, static_cast<cmsFloat32Number>(level / 255.0));
        if (std::abs(srgb_encoded(linear) * 255.0 - level) >= 0.5) return false;
    }
    return true;
}

// sRGB's tone curve, the one Little CMS's own sRGB profile has.
cmsToneCurve* srgb_curve() {
    const cmsFloat64Number parameters[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    return cmsBuildParametricToneCurve(nullptr, 4, parameters);
}

constexpr std::array<cmsTagSignature, 3> kColorantTags = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                                          cmsSigBlueColorantTag};

// Published sRGB profiles differ in their colorants by a few parts in 10000; a difference of
// 0.001 moves a saturated primary by about a third of an 8-bit step.
constexpr double kColorantTolerance = 0.001;

bool has_srgb_colorants(cmsHPROFILE profile) {
    static const std::array<cmsCIEXYZ, 3> srgb = [] {
        std::array<cmsCIEXYZ, 3> colorants{};
        const Profile reference(cmsCreate_sRGBProfile());
        for (std::size_t i = 0; i < colorants.size(); ++i) {
            colorants[i] = *static_cast<const cmsCIEXYZ*>(cmsReadTag(reference.get(), kColorantTags[i]));
        }
        return colorants;
    }();
    for (std::size_t i = 0; i < srgb.size(); ++i) {
        const auto* colorant = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, kColorantTags[i]));
        if (colorant == nullptr || std::abs(colorant->X - srgb[i].X) > kColorantTolerance ||
            std::abs(colorant->Y - srgb[i].Y) > kColorantTolerance ||
            std::abs(colorant->Z - srgb[i].Z) > kColorantTolerance) {
            return false;
        }
    }
    return true;
}

// A table takes the place of the colorants and curves for every intent it is there for.
bool has_conversion_table(cmsHPROFILE profile) {
    return cmsIsTag(profile, cmsSigAToB0Tag) || cmsIsTag(profile, cmsSigAToB1Tag) ||
           cmsIsTag(profile, cmsSigDToB0Tag) || cmsIsTag(profile, cmsSigDToB1Tag);
}

// Header fields as numbers: a profile's header may hold any value, and one outside Little CMS's
// enums must never be held in a variable of the enum's type.
std::uint32_t colour_space_of(cmsHPROFILE profile) { return static_cast<std::uint32_t>(cmsGetColorSpace(profile)); }
std::uint32_t device_class_of(cmsHPROFILE profile) { return static_cast<std::uint32_t>(cmsGetDeviceClass(profile)); }

bool describes_srgb(cmsHPROFILE profile) {
    if (has_conversion_table(profile)) return false;
    switch (colour_space_of(profile)) {
        case cmsSigRgbData:
            return has_srgb_colorants(profile) && is_srgb_curve(cmsReadTag(profile, cmsSigRedTRCTag)) &&
                   is_srgb_curve(cmsReadTag(profile, cmsSigGreenTRCTag)) &&
                   is_srgb_curve(cmsReadTag(profile, cmsSigBlueTRCTag));
        case cmsSigGrayData: return is_srgb_curve(cmsReadTag(profile, cmsSigGrayTRCTag));
        default: return false;
    }
}

// Profiles of a device or a colour space; links, abstract and named-colour profiles describe no
// pixels of their own.
bool describes_pixels(cmsHPROFILE profile) {
    switch (device_class_of(profile)) {
        case cmsSigInputClass:
        case cmsSigDisplayClass:
        case cmsSigOutputClass:
        case cmsSigColorSpaceClass: return true;
        default: return false;
    }
}

// The output side: sRGB for colour, a grey of sRGB's tone curve for grey.
Profile srgb_profile_for(std::uint32_t space) {
    if (space != cmsSigGrayData) return Profile(cmsCreate_sRGBProfile());
    cmsToneCurve* curve = srgb_curve();
    if (curve == nullptr) return nullptr;
    Profile grey(cmsCreateGrayProfile(cmsD50_xyY(), curve));
    cmsFreeToneCurve(curve);
    return grey;
}

Transform make_transform(cmsHPROFILE input, cmsUInt32Number in_format, std::uint32_t out_space,
                         cmsUInt32Number out_format) {
    const Profile output = srgb_profile_for(out_space);
    if (!output) return nullptr;
    // No one-pixel cache: it is the only state a transform changes while it converts.
    return Transform(cmsCreateTransform(input, in_format, output.get(), out_format, INTENT_RELATIVE_COLORIMETRIC,
                                        cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE));
}

// Little CMS counts pixels in 32 bits.
void transform_pixels(void* transform, const std::uint8_t* in, std::size_t in_pixel_bytes, std::uint8_t* out,
                      std::size_t out_pixel_bytes, std::size_t pixels) {
    constexpr std::size_t kPixelsPerCall = std::size_t{1} << 30;
    while (pixels > 0) {
        const std::size_t count = std::min(pixels, kPixelsPerCall);
        cmsDoTransform(transform, in, out, static_cast<cmsUInt32Number>(count));
        in += count * in_pixel_bytes;
        out += count * out_pixel_bytes;
        pixels -= count;
    }
}

// A Little CMS pixel format: colour channels, then extra (alpha) channels it leaves alone.
cmsUInt32Number pixel_format(int colour_space, unsigned colour_channels, unsigned extra_channels, SampleType sample) {
    return COLORSPACE_SH(colour_space) | CHANNELS_SH(colour_channels) | EXTRA_SH(extra_channels) |
           BYTES_SH(sample_bytes(sample) & 7) | FLOAT_SH(sample == SampleType::F32 ? 1 : 0);
}

// The colour primaries of ITU-T H.273 other than BT.709's, with their white points.
struct CicpPrimaries {
    std::uint16_t code;
    cmsCIExyY white;
    cmsCIExyYTRIPLE red_green_blue;
};

constexpr std::size_t kProfileDateOffset = 24;
constexpr std::size_t kProfileDateLength = 12;

constexpr cmsCIExyY kD65 = {0.3127, 0.3290, 1.0};
constexpr cmsCIExyY kIlluminantC = {0.310, 0.316, 1.0};
constexpr cmsCIExyY kDciWhite = {0.314, 0.351, 1.0};
constexpr cmsCIExyYTRIPLE kP3 = {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
constexpr cmsCIExyYTRIPLE kSmpte170M = {{0.630, 0.340, 1.0}, {0.310, 0.595, 1.0}, {0.155, 0.070, 1.0}};

constexpr std::array<CicpPrimaries, 9> kCicpPrimaries = {{
    {4, kIlluminantC, {{0.67, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.14, 0.08, 1.0}}},        // BT.470 System M
    {5, kD65, {{0.64, 0.33, 1.0}, {0.29, 0.60, 1.0}, {0.15, 0.06, 1.0}}},                // BT.470 System B, G
    {6, kD65, kSmpte170M},                                                               // BT.601
    {7, kD65, kSmpte170M},                                                               // SMPTE 240M
    {8, kIlluminantC, {{0.681, 0.319, 1.0}, {0.243, 0.692, 1.0}, {0.145, 0.049, 1.0}}},  // generic film
    {9, kD65, {{0.708, 0.292, 1.0}, {0.170, 0.797, 1.0}, {0.131, 0.046, 1.0}}},          // BT.2020, BT.2100
    {11, kDciWhite, kP3},                                                                // DCI-P3
    {12, kD65, kP3},                                                                     // Display P3
    {22, kD65, {{0.630, 0.340, 1.0}, {0.295, 0.605, 1.0}, {0.155, 0.077, 1.0}}},         // EBU Tech 3213-E
}};

// The curve from coded values to linear light for an H.273 transfer, or null for one that no ICC
// tone curve expresses: PQ (absolute light up to 10000 cd/m2) and HLG (scene light for HDR
// displays) reach beyond the white of the sRGB output, and the logarithmic curves and ST 428 are
// not worth their own approximations. Those pixels stay as decoded.
cmsToneCurve* cicp_transfer_curve(std::uint16_t transfer) {
    switch (transfer) {
        // BT.709's camera curve and its copies (BT.601, BT.2020 at 10 and 12 bits) describe how a
        // camera encodes scene light, not how a display shows the values: displays and browsers
        // show such stills with sRGB's curve, as this program reads BT.709 primaries (left as they
        // are whatever the transfer). Read the same way here, so that only the primaries convert
        // and a tag that barely moves them barely moves the pixels.
        case 1:   // BT.709
        case 6:   // BT.601
        case 14:  // BT.2020, 10 bits
        case 15:  // BT.2020, 12 bits
        case 13:  // sRGB
            return srgb_curve();
        case 4: return cmsBuildGamma(nullptr, 2.2);
        case 5: return cmsBuildGamma(nullptr, 2.8);
        case 8: return cmsBuildGamma(nullptr, 1.0);
        default: return nullptr;
    }
}

}  // namespace

std::optional<Bytes> rgb_profile_for_cicp(std::uint16_t colour_primaries, std::uint16_t transfer_characteristics) {
    const auto* primaries = std::ranges::find(kCicpPrimaries, colour_primaries, &CicpPrimaries::code);
    if (primaries == kCicpPrimaries.end()) return std::nullopt;
    cmsToneCurve* curve = cicp_transfer_curve(transfer_characteristics);
    if (curve == nullptr) return std::nullopt;
    cmsToneCurve* const curves[3] = {curve, curve, curve};
    const Profile profile(cmsCreateRGBProfile(&primaries->white, &primaries->red_green_blue, curves));
    cmsFreeToneCurve(curve);
    cmsUInt32Number size = 0;
    if (!profile || !cmsSaveProfileToMem(profile.get(), nullptr, &size) || size == 0) return std::nullopt;
    Bytes bytes(size);
    if (!cmsSaveProfileToMem(profile.get(), bytes.data(), &size)) return std::nullopt;
    // Little CMS stamps the header with the clock (bytes 24 to 35); without it the same code points
    // always give the same profile. No profile ID is computed, so nothing else depends on them.
    std::fill_n(bytes.begin() + kProfileDateOffset, kProfileDateLength, std::uint8_t{0});
    return bytes;
}

bool converts_to_srgb(std::span<const std::uint8_t> profile) {
    const Profile opened = open_profile(profile);
    if (!opened || !describes_pixels(opened.get()) || describes_srgb(opened.get())) return false;
    const std::uint32_t space = colour_space_of(opened.get());
    return space == cmsSigRgbData || space == cmsSigGrayData;
}

std::optional<SrgbConversion> srgb_conversion_for(std::span<const std::uint8_t> profile, std::uint8_t channels,
                                                  SampleType sample) {
    const Profile opened = open_profile(profile);
    if (!opened || !describes_pixels(opened.get()) || describes_srgb(opened.get())) return std::nullopt;

    // Colour channels and alpha channels of a pixel as the profile sees it. Three channels under
    // a grey profile are three grey samples: how a grey JPEG arrives through TurboJPEG.
    unsigned colour = 0;
    unsigned extra = 0;
    unsigned samples_per_pixel = 1;
    int colour_space = PT_RGB;
    const std::uint32_t space = colour_space_of(opened.get());
    if (space == cmsSigRgbData && (channels == 3 || channels == 4)) {
        colour = 3;
        extra = channels - 3u;
    } else if (space == cmsSigGrayData && channels <= 3) {
        colour_space = PT_GRAY;
        colour = 1;
        extra = channels == 2 ? 1 : 0;
        if (channels == 3) samples_per_pixel = 3;
    } else {
        return std::nullopt;
    }
    const cmsUInt32Number format = pixel_format(colour_space, colour, extra, sample);
    Transform transform = make_transform(opened.get(), format, space, format);
    if (!transform) return std::nullopt;
    const std::size_t step = (colour + extra) * std::size_t{sample_bytes(sample)};
    return SrgbConversion(std::move(transform), step, samples_per_pixel);
}

void SrgbConversion::convert(std::uint8_t* pixels, std::uint64_t count) const {
    transform_pixels(transform_.get(), pixels, step_, pixels, step_, count * samples_per_pixel_);
}

void convert_to_srgb(DecodedImage& image, std::span<const std::uint8_t> profile) {
    const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
    const std::size_t pixel_bytes = std::size_t{image.channels} * sample_bytes(image.sample);
    if (pixels > image.data.size() / std::max<std::size_t>(pixel_bytes, 1)) return;
    const auto conversion = srgb_conversion_for(profile, image.channels, image.sample);
    if (conversion) conversion->convert(image.data.data(), pixels);
}

void ColourTransformDeleter::operator()(void* transform) const { cmsDeleteTransform(transform); }

void CmykToSrgb::convert(const std::uint8_t* cmyk, std::uint8_t* rgb, std::size_t pixels) const {
    transform_pixels(transform_.get(), cmyk, 4, rgb, 3, pixels);
}

std::optional<CmykToSrgb> cmyk_to_srgb(std::span<const std::uint8_t> profile, bool inverted) {
    const Profile opened = open_profile(profile);
    if (!opened || !describes_pixels(opened.get()) || colour_space_of(opened.get()) != cmsSigCmykData) {
        return std::nullopt;
    }
    Transform transform =
        make_transform(opened.get(), inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, cmsSigRgbData, TYPE_RGB_8);
    if (!transform) return std::nullopt;
    return CmykToSrgb(std::move(transform));
}

}  // namespace pixmoor
