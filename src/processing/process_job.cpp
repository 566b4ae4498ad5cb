#include "processing/process_job.hpp"

#include <span>

#include "base/path_text.hpp"
#include "base/text.hpp"
#include "processing/decode.hpp"
#include "processing/file_io.hpp"
#include "processing/output_naming.hpp"
#include "processing/pixel_convert.hpp"
#include "processing/resample_to_long_edge.hpp"

namespace pixmoor {
namespace {

// The decoder follows the file's name; the general decoder looks at the bytes instead.
Result<DecodedImage> decode_by_extension(const std::string& extension, std::span<const std::uint8_t> bytes) {
    if (extension == "jpg" || extension == "jpeg") {
        if (auto image = decode_jpeg_rgb(bytes)) return image;
        return decode_image(bytes);
    }
    if (extension == "avif") return decode_avif(bytes);
    return decode_image(bytes);
}

}  // namespace

std::string display_name(std::string_view path) {
    const auto name = path_file_name(path);
    return name ? utf8_lossy(*name) : std::string();
}

Result<void> process_job(const JobSettings& settings, const JobInput& job,
                         [[maybe_unused]] std::atomic<std::uint32_t>& wide_gamut_count) {
    const std::string path(job.path);
    const auto file_name = path_file_name(path);
    const std::string extension = extension_key(file_name.value_or(std::string_view()));

    auto input = read_whole_file(path);
    if (!input) return input.failure();

    auto decoded = decode_by_extension(extension, *input);
    if (!decoded) return decoded.failure();
    input.value() = Bytes();

    auto folder = output_dir(path, job.size, settings.encode.output_format, settings.format_only);
    if (!folder) return folder.failure();

    auto image = settings.format_only ? to_rgb8(std::move(decoded).value())
                                      : resample_to_long_edge(std::move(decoded).value(), job.size, settings.filter);
    if (!image) return image.failure();

    if (auto made = create_output_dir(*folder); !made) return made;

    auto name = output_file_name(path, settings.encode.output_format);
    if (!name) return name.failure();

    auto encoded = encode_output(*image, settings.encode);
    if (!encoded) return encoded.failure();
    image.value() = Rgb8Image();

    return write_file_atomically(path_join(*folder, *name), *encoded);
}

}  // namespace pixmoor
