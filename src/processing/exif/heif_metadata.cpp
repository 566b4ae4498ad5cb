#include "processing/exif/heif_metadata.hpp"

#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <type_traits>

#include "processing/colour/srgb_conversion.hpp"
#include "processing/exif/exif_segment.hpp"
#include "processing/exif/orientation.hpp"
#include "processing/exif/tiff_bytes.hpp"
#include "processing/heif_file.hpp"

namespace pixmoor {
namespace {

// An Exif item starts with the big-endian offset of its TIFF header from the end of that field;
// some writers leave the "Exif\0\0" of a JPEG segment before the header and count from there.
std::optional<std::span<const std::uint8_t>> tiff_block_of_exif_item(std::span<const std::uint8_t> item) {
    const auto offset = TiffBytes(item, ByteOrder::Big).u32_at(0);
    if (!offset || *offset > item.size() - 4) return std::nullopt;
    auto block = item.subspan(4 + *offset);
    constexpr std::string_view identifier("Exif\0\0", 6);
    if (block.size() >= identifier.size() &&
        std::string_view(reinterpret_cast<const char*>(block.data()), identifier.size()) == identifier) {
        block = block.subspan(identifier.size());
    }
    if (!read_tiff_header(block)) return std::nullopt;
    return block;
}

// A field of libheif's nclx record as a number. The box may hold any 16-bit value, which libheif
// hands on in an enum-typed field; one outside the enum must never be read as the enum.
template <typename Enum>
std::uint32_t code_of(const Enum& field) {
    std::underlying_type_t<Enum> value{};
    std::memcpy(&value, &field, sizeof value);
    return static_cast<std::uint32_t>(value);
}

// The profile that an nclx box's primaries and transfer describe, where one can be built.
std::optional<Bytes> profile_of_nclx_box(const heif_image_handle* handle) {
    heif_color_profile_nclx* read = nullptr;
    const heif_error error = heif_image_handle_get_nclx_color_profile(handle, &read);
    // libheif hands the record over with some failures too (primaries it does not know): it is
    // ours to free either way.
    const std::unique_ptr<heif_color_profile_nclx, decltype(&heif_nclx_color_profile_free)> nclx(
        read, &heif_nclx_color_profile_free);
    if (error.code != heif_error_Ok || !nclx) return std::nullopt;
    const std::uint32_t primaries = code_of(nclx->color_primaries);
    const std::uint32_t transfer = code_of(nclx->transfer_characteristics);
    constexpr std::uint32_t kLargest = std::numeric_limits<std::uint16_t>::max();
    if (primaries > kLargest || transfer > kLargest) return std::nullopt;
    return rgb_profile_for_cicp(static_cast<std::uint16_t>(primaries), static_cast<std::uint16_t>(transfer));
}

}  // namespace

std::optional<Bytes> read_heif_exif(std::span<const std::uint8_t> file) {
    auto heif = HeifFile::open(file, "HEIF");
    if (!heif) return std::nullopt;
    heif_item_id exif_id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(heif->primary(), "Exif", &exif_id, 1) != 1) {
        return std::nullopt;
    }
    Bytes item(heif_image_handle_get_metadata_size(heif->primary(), exif_id));
    if (item.empty() || heif_image_handle_get_metadata(heif->primary(), exif_id, item.data()).code != heif_error_Ok) {
        return std::nullopt;
    }
    const auto block = tiff_block_of_exif_item(item);
    if (!block) return std::nullopt;
    auto segment = make_exif_segment(*block);
    if (!segment) return std::nullopt;
    return with_upright_orientation(*segment);
}

std::optional<Bytes> read_heif_icc_profile(std::span<const std::uint8_t> file) {
    auto heif = HeifFile::open(file, "HEIF");
    if (!heif) return std::nullopt;
    // libheif names the ICC profile's type when a file holds both kinds of colour box.
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(heif->primary());
    if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC) {
        return profile_of_nclx_box(heif->primary());
    }
    Bytes profile(heif_image_handle_get_raw_color_profile_size(heif->primary()));
    if (profile.empty() ||
        heif_image_handle_get_raw_color_profile(heif->primary(), profile.data()).code != heif_error_Ok) {
        return std::nullopt;
    }
    return profile;
}

}  // namespace pixmoor
