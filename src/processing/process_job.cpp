#include "processing/process_job.hpp"

#include <optional>
#include <span>

#include "base/path_text.hpp"
#include "base/text.hpp"
#include "processing/decode.hpp"
#include "processing/exif/exif_insert.hpp"
#include "processing/exif/gps.hpp"
#include "processing/exif/icc_profile.hpp"
#include "processing/exif/jpeg_metadata.hpp"
#include "processing/exif/orientation.hpp"
#include "processing/exif/tiff_exif.hpp"
#include "processing/file_io.hpp"
#include "processing/output_naming.hpp"
#include "processing/resample_to_long_edge.hpp"

namespace pixmoor {
namespace {

// A decoded input and the size its file stores, which differ when the decode was shrunk.
struct DecodedInput {
    DecodedImage image;
    Dimensions stored;
};

DecodedInput at_stored_size(DecodedImage&& image) {
    const Dimensions stored{image.width, image.height};
    return {std::move(image), stored};
}

// The decoder follows the file's name; the general decoder looks at the bytes instead. JPEGs on
// the TurboJPEG route are shrunk while decoding when min_long_edge is given.
Result<DecodedInput> decode_by_extension(const std::string& extension, std::span<const std::uint8_t> bytes,
                                         std::optional<std::uint64_t> min_long_edge) {
    if (extension == "jpg" || extension == "jpeg") {
        if (min_long_edge) {
            if (auto shrunk = decode_jpeg_rgb_shrunk(bytes, *min_long_edge)) {
                return DecodedInput{std::move(shrunk->image), {shrunk->stored_width, shrunk->stored_height}};
            }
        } else if (auto image = decode_jpeg_rgb(bytes)) {
            return at_stored_size(std::move(image).value());
        }
    }
    auto image = extension == "avif" ? decode_avif(bytes) : decode_image(bytes);
    if (!image) return image.failure();
    return at_stored_size(std::move(image).value());
}

// The smallest decode a resize to long_edge may start from. The DCT-scaled decode is softer than
// a resample of the full image; leaving at least a factor of two for the final resize keeps the
// output within 40 dB PSNR of the full-decode route. Format-only jobs keep every pixel.
std::optional<std::uint64_t> shrink_limit(const JobSettings& settings, const JobInput& job) {
    if (settings.format_only) return std::nullopt;
    return 2 * std::uint64_t{job.size};
}

// The EXIF segment of a JPEG or TIFF input, chosen by the name like the decoder. The wide-gamut
// count is taken here, before decoding, so a file counted stays counted when it fails to decode;
// only the file's first job looks at the profile, so each file counts at most once.
std::optional<Bytes> read_metadata(const std::string& extension, std::span<const std::uint8_t> bytes,
                                   bool first_of_file, std::atomic<std::uint32_t>& wide_gamut_count) {
    if (extension == "jpg" || extension == "jpeg") {
        JpegMetadata metadata = read_jpeg_metadata(bytes, first_of_file);
        if (first_of_file && metadata.wide_gamut) wide_gamut_count.fetch_add(1);
        return std::move(metadata.exif_segment);
    }
    if (extension == "tif" || extension == "tiff") {
        auto segment = read_tiff_exif(bytes);
        if (first_of_file) {
            const auto profile = read_tiff_icc_profile(bytes);
            if (profile && is_wide_gamut_profile(*profile)) wide_gamut_count.fetch_add(1);
        }
        return segment;
    }
    return std::nullopt;
}

// Only outputs asked for as exactly "jpeg" carry EXIF; the JPEG fallback of other values does not.
bool carries_exif(const std::optional<Bytes>& segment, const JobSettings& settings) {
    return segment && settings.encode.output_format == "jpeg" && settings.keep_metadata != "none";
}

}  // namespace

std::string display_name(std::string_view path) {
    const auto name = path_file_name(path);
    return name ? utf8_lossy(*name) : std::string();
}

Result<void> process_job(const JobSettings& settings, const JobInput& job,
                         std::atomic<std::uint32_t>& wide_gamut_count) {
    const std::string path(job.path);
    const auto file_name = path_file_name(path);
    const std::string extension = extension_key(file_name.value_or(std::string_view()));

    auto input = read_whole_file(path);
    if (!input) return input.failure();

    const std::optional<Bytes> exif = read_metadata(extension, *input, job.first_of_file, wide_gamut_count);
    const bool keeps_exif = carries_exif(exif, settings);
    // A carried Orientation tag keeps the photo upright; without it the pixels must be turned.
    const ExifOrientation orientation =
        exif && !keeps_exif ? read_exif_orientation(*exif) : ExifOrientation::AsStored;

    auto decoded = decode_by_extension(extension, *input, shrink_limit(settings, job));
    if (!decoded) return decoded.failure();
    input.value() = Bytes();

    auto folder = output_dir(path, job.size, settings.encode.output_format, settings.format_only);
    if (!folder) return folder.failure();

    auto image = settings.format_only
                     ? to_upright_rgb8(std::move(decoded->image), orientation)
                     : resample_to_long_edge(std::move(decoded->image), decoded->stored, job.size, settings.filter,
                                             orientation);
    if (!image) return image.failure();

    if (auto made = create_output_dir(*folder); !made) return made;

    auto name = output_file_name(path, settings.encode.output_format);
    if (!name) return name.failure();

    auto encoded = encode_output(*image, settings.encode);
    if (!encoded) return encoded.failure();
    image.value() = Rgb8Image();
    if (keeps_exif) {
        encoded.value() = insert_exif_segment(
            *encoded, settings.keep_metadata == "strip_gps" ? remove_gps_info(*exif) : *exif);
    }

    return write_file_atomically(path_join(*folder, *name), *encoded);
}

}  // namespace pixmoor
