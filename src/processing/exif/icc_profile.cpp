#include "processing/exif/icc_profile.hpp"

#include <algorithm>
#include <string_view>

#include "processing/exif/tiff_bytes.hpp"

namespace pixmoor {
namespace {

constexpr std::uint16_t kInterColorProfileTag = 0x8773;

constexpr std::string_view kWideGamutNames[] = {"AdobeRGB", "Adobe RGB",  "ROMM RGB",
                                                "ProPhoto", "Wide Gamut", "WideGamut"};

}  // namespace

bool is_wide_gamut_profile(std::span<const std::uint8_t> profile) {
    if (profile.size() < 8) return false;
    const std::string_view text(reinterpret_cast<const char*>(profile.data()), profile.size());
    return std::any_of(std::begin(kWideGamutNames), std::end(kWideGamutNames),
                       [&](std::string_view name) { return text.find(name) != std::string_view::npos; });
}

std::optional<Bytes> read_tiff_icc_profile(std::span<const std::uint8_t> file) {
    const auto header = read_tiff_header(file);
    if (!header) return std::nullopt;
    const TiffBytes tiff(file, header->order);
    const auto entry = find_ifd_entry(tiff, header->ifd0_offset, kInterColorProfileTag);
    if (!entry) return std::nullopt;
    const std::uint32_t size = *tiff.u32_at(*entry + 4);
    const std::uint64_t start = size <= 4 ? *entry + 8 : *tiff.u32_at(*entry + 8);
    if (!tiff.holds(start, size)) return std::nullopt;
    return Bytes(file.begin() + start, file.begin() + start + size);
}

}  // namespace pixmoor
