#pragma once
// The name template of output files: its check, made when a request is read, and its filling in
// for each output.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "processing/output_size.hpp"

namespace pixmoor {

inline constexpr std::string_view kDefaultNameTemplate = "{name}";

// Why a name template cannot be used, or nothing: placeholders are {name}, {size}, {width},
// {height} and {format}; "{" and "}" stand only in them; "/" and NUL are refused, as is a
// template that gives an empty name.
std::optional<std::string> name_template_fault(std::string_view name_template);

// The template filled in. {size} is the size asked for as size_name_text gives it ("1920",
// "w1200", "1080x1080_crop"; the output's longer edge in format-only mode), {format} the format's label. Without
// dimensions, {width} and {height} stay as written.
struct NameFields {
    std::string_view stem;
    OutputSize size;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> dimensions;  // width, height
    std::string_view format_label;
};
std::string fill_name_template(std::string_view name_template, const NameFields& fields);

}  // namespace pixmoor
