/*
 * Tells an image's format from its leading bytes, by comparing them with fixed signatures at fixed
 * offsets. The plain magic numbers are tried first, and what matches none of them is read as an
 * ISO media ftyp box, whose brands decide between AVIF and HEIF. Input too short for a signature
 * just fails to match it, so empty input ends as Unknown.
 */
#include "processing/decode/content_format.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace pixmoor {
namespace {

// The cast matters where char is signed: '\x89' would otherwise compare as -119 with 137 and never
// match.
bool starts_with(std::span<const std::uint8_t> bytes, std::string_view prefix, std::size_t at = 0) {
    return bytes.size() >= at + prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// The brands of an ftyp box at the start of the file, as far as `bytes` reach: the major brand
// at 8, the compatible ones from 16 to the box's end.
ContentFormat iso_media_format(std::span<const std::uint8_t> bytes) {
    if (!starts_with(bytes, "ftyp", 4)) return ContentFormat::Unknown;
    // The ftyp match at 4 has proved that at least 8 bytes exist, so these four reads stay in
    // range.
    const std::uint32_t box_size = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
                                   (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
    const std::size_t end = std::min<std::size_t>(bytes.size(), box_size);
    static constexpr std::array<std::string_view, 2> avif_brands{"avif", "avis"};
    static constexpr std::array<std::string_view, 11> heif_brands{"heic", "heix", "heim", "heis", "hevc", "hevx",
                                                                  "hevm", "hevs", "mif1", "msf1", "mif2"};
    bool heif = false;
    // Steps over the minor version at 12: a 24-byte box is read at 8, 16 and 20.
    for (std::size_t at = 8; at + 4 <= end; at += at == 8 ? 8 : 4) {
        const auto brand_is = [&](std::string_view brand) { return starts_with(bytes, brand, at); };
        // AVIF wins wherever it stands, so a HEIF brand is only remembered: mif1 followed by avif
        // gives Avif.
        if (std::ranges::any_of(avif_brands, brand_is)) return ContentFormat::Avif;
        heif = heif || std::ranges::any_of(heif_brands, brand_is);
    }
    return heif ? ContentFormat::Heif : ContentFormat::Unknown;
}

}  // namespace

ContentFormat content_format(std::span<const std::uint8_t> first_bytes) {
    const auto bytes = first_bytes.first(std::min(first_bytes.size(), kContentSignatureBytes));
    if (starts_with(bytes, "\x89PNG\r\n\x1A\n")) return ContentFormat::Png;
    if (starts_with(bytes, "\xFF\xD8\xFF")) return ContentFormat::Jpeg;
    if (starts_with(bytes, "RIFF") && starts_with(bytes, "WEBP", 8)) return ContentFormat::Webp;
    // Classic TIFF (42) and BigTIFF (43), in both byte orders.
    for (const std::string_view tiff : {std::string_view("II*\0", 4), std::string_view("MM\0*", 4),
                                        std::string_view("II+\0", 4), std::string_view("MM\0+", 4)}) {
        // The explicit lengths keep the zero bytes; without them "MM\0*" would shrink to "MM".
        if (starts_with(bytes, tiff)) return ContentFormat::Tiff;
    }
    return iso_media_format(bytes);
}

Failure format_not_determined() { return fail("The image format could not be determined"); }

}  // namespace pixmoor
