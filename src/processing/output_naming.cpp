#include "processing/output_naming.hpp"

#include <fmt/format.h>

#include "base/path_text.hpp"
#include "base/text.hpp"

namespace pixmoor {
namespace {

constexpr std::string_view kFormatOnlySuffix = "_fmt";
constexpr std::string_view kSizeSuffix = "px";

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string output_folder_name(OutputFormat format, std::uint32_t size, bool format_only) {
    const std::string_view label = output_format_entry(format).label;
    if (format_only) return fmt::format("{}{}", label, kFormatOnlySuffix);
    return fmt::format("{}_{}{}", label, size, kSizeSuffix);
}

bool is_output_folder_name(std::string_view folder_name) {
    if (folder_name.ends_with(kFormatOnlySuffix)) return true;
    if (!folder_name.ends_with(kSizeSuffix)) return false;
    const std::string_view size = folder_name.substr(0, folder_name.size() - kSizeSuffix.size());
    std::size_t digits_begin = size.size();
    while (digits_begin > 0 && is_ascii_digit(size[digits_begin - 1])) --digits_begin;
    if (digits_begin == size.size()) return false;
    return digits_begin == 0 || size[digits_begin - 1] == '_';
}

std::string OutputFolderPlace::path() const { return path_join(parent, name); }

Result<OutputFolderPlace> output_folder_place(std::string_view input_path, std::uint32_t size, OutputFormat format,
                                              bool format_only) {
    const auto parent = path_parent(input_path);
    if (!parent) return fail("No parent dir");
    return OutputFolderPlace{std::string(*parent), output_folder_name(format, size, format_only)};
}

Result<std::string> output_file_name(std::string_view input_path, OutputFormat format) {
    const auto name = path_file_name(input_path);
    if (!name) return fail("No file stem");
    return utf8_lossy(file_stem(*name)) + std::string(output_format_entry(format).extension);
}

}  // namespace pixmoor
