#include "processing/process_job.hpp"

#include <exception>
#include <new>
#include <optional>

#include <fmt/format.h>

#include "base/path_text.hpp"
#include "base/text.hpp"
#include "platform/files.hpp"
#include "processing/exif/exif_insert.hpp"
#include "processing/exif/gps.hpp"
#include "processing/exif/orientation.hpp"
#include "processing/input_format.hpp"
#include "processing/output_naming.hpp"
#include "processing/output_pixels.hpp"

namespace pixmoor {
namespace {

// The smallest decode a resize to long_edge may start from. The DCT-scaled decode is softer than
// a resample of the full image; leaving at least a factor of two for the final resize keeps the
// output within 40 dB PSNR of the full-decode route.
std::optional<std::uint64_t> shrink_limit(std::optional<std::uint32_t> long_edge) {
    if (!long_edge) return std::nullopt;
    return 2 * std::uint64_t{*long_edge};
}

bool carries_exif(const std::optional<Bytes>& segment, const JobSettings& settings) {
    return segment && output_format_entry(settings.encode.format).carries_exif &&
           settings.metadata != MetadataMode::None;
}

Result<void> run_steps(const JobSettings& settings, const JobInput& job, JobFindings& findings) {
    const std::string path(job.path);
    const InputFormatEntry& input_format =
        input_format_for_extension(extension_key(path_file_name(path).value_or(std::string_view())));

    auto input = platform::read_whole_file(path);
    if (!input) return input.failure();

    // Taken before decoding, so a file counted stays counted when it fails to decode; only the
    // file's first job looks at the profile, so each file counts at most once.
    InputMetadata metadata = input_format.read_metadata(*input, job.first_of_file);
    findings.wide_gamut = metadata.wide_gamut;
    const std::optional<Bytes>& exif = metadata.exif_segment;
    const bool keeps_exif = carries_exif(exif, settings);
    // A carried Orientation tag keeps the photo upright; without it the pixels must be turned.
    const Orientation exif_orientation = exif && !keeps_exif ? read_exif_orientation(*exif) : Orientation::AsStored;

    // Format-only jobs keep every pixel.
    const auto long_edge = settings.format_only ? std::nullopt : std::optional<std::uint32_t>(job.size);
    auto decoded = input_format.decode(*input, shrink_limit(long_edge));
    if (!decoded) return decoded.failure();
    input.value() = Bytes();

    auto place = output_folder_place(path, job.size, settings.encode.format, settings.format_only);
    if (!place) return place.failure();

    // Rotation and mirror boxes of the container rule how its pixels display; no output carries
    // them, so they always turn the pixels.
    const Orientation orientation =
        decoded->orientation != Orientation::AsStored ? decoded->orientation : exif_orientation;
    const std::span<const std::uint8_t> colour_profile =
        metadata.icc_profile ? std::span<const std::uint8_t>(*metadata.icc_profile) : std::span<const std::uint8_t>();
    auto image = output_pixels(std::move(decoded).value(), orientation, long_edge, settings.filter, colour_profile);
    if (!image) return image.failure();

    auto folder = platform::open_output_folder(place->parent, place->name);
    if (!folder) return folder.failure();
    if (settings.swept_folders->first_visit(place->path())) platform::remove_stale_temporary_files(*folder);

    auto name = output_file_name(path, settings.encode.format);
    if (!name) return name.failure();

    auto encoded = encode_output(*image, settings.encode);
    if (!encoded) return encoded.failure();
    image.value() = Rgb8Image();
    if (keeps_exif) {
        encoded.value() =
            insert_exif_segment(*encoded, settings.metadata == MetadataMode::StripGps ? remove_gps_info(*exif) : *exif);
    }

    return platform::write_file_atomically(*folder, *name, *encoded);
}

}  // namespace

bool SweptFolders::first_visit(const std::string& folder) {
    std::lock_guard lock(mutex_);
    return folders_.insert(folder).second;
}

std::string display_name(std::string_view path) {
    const auto name = path_file_name(path);
    return name ? utf8_lossy(*name) : std::string();
}

JobOutcome process_job(const JobSettings& settings, const JobInput& job) noexcept {
    JobOutcome outcome;
    try {
        outcome.result = run_steps(settings, job, outcome.findings);
    } catch (const std::bad_alloc&) {
        outcome.result = fail("Out of memory");
    } catch (const std::exception& error) {
        outcome.result = fail(fmt::format("Internal error: {}", error.what()));
    } catch (...) {
        outcome.result = fail("Internal error");
    }
    return outcome;
}

}  // namespace pixmoor
