#include "processing/output_naming.hpp"

#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include "base/os_error.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"

namespace pixmoor {

OutputFormat output_format_for(std::string_view output_format) {
    if (output_format == "png") return {"PNG", ".png"};
    if (output_format == "webp") return {"WebP", ".webp"};
    if (output_format == "avif") return {"AVIF", ".avif"};
    return {"JPEG", ".jpg"};
}

std::string output_folder_name(std::string_view output_format, std::uint32_t size, bool format_only) {
    const OutputFormat format = output_format_for(output_format);
    if (format_only) return fmt::format("{}_fmt", format.label);
    return fmt::format("{}_{}px", format.label, size);
}

Result<std::string> output_dir(std::string_view input_path, std::uint32_t size,
                               std::string_view output_format, bool format_only) {
    const auto parent = path_parent(input_path);
    if (!parent) return fail("No parent dir");
    return path_join(*parent, output_folder_name(output_format, size, format_only));
}

Result<std::string> output_file_name(std::string_view input_path, std::string_view output_format) {
    const auto name = path_file_name(input_path);
    if (!name) return fail("No file stem");
    return utf8_lossy(file_stem(*name)) + std::string(output_format_for(output_format).extension);
}

Result<void> create_output_dir(const std::string& path) {
    if (path.empty()) return {};
    if (::mkdir(path.c_str(), 0777) == 0) return {};
    int error = errno;
    if (error == ENOENT) {
        if (const auto parent = path_parent(path); parent && !parent->empty() && *parent != path) {
            if (auto made = create_output_dir(std::string(*parent)); !made) return made;
            if (::mkdir(path.c_str(), 0777) == 0) return {};
            error = errno;
        }
    }
    struct stat info {};
    if (error == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
    return fail(os_error_text(error));
}

}  // namespace pixmoor
