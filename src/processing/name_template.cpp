/*
 * Checks a name template and fills it in, both through one scanner that hands the text between
 * braces to a callback. The check runs the scanner with a dummy text to find unknown placeholders
 * and stray braces; filling runs it with the real fields. Filling reports no faults, so a template
 * must pass the check first.
 */
#include "processing/name_template.hpp"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

namespace pixmoor {
namespace {

constexpr std::string_view kPlaceholders[] = {"name", "size", "width", "height", "format"};

// The template's text with each placeholder given to `fill`, which returns its text.
template <class Fill>
std::string expand_placeholders(std::string_view name_template, Fill&& fill) {
    std::string out;
    for (std::size_t i = 0; i < name_template.size();) {
        // A "{" with no "}" after it is copied as plain text. The first "}" closes, so "{{name}"
        // yields the placeholder "{name", which is unknown.
        const std::size_t close = name_template[i] == '{' ? name_template.find('}', i) : std::string_view::npos;
        if (close == std::string_view::npos) {
            out += name_template[i++];
            continue;
        }
        // The scan moves on past the placeholder, so inserted text is not expanded again: a stem
        // holding "{size}" keeps it.
        out += fill(name_template.substr(i + 1, close - i - 1));
        i = close + 1;
    }
    return out;
}

}  // namespace

std::optional<std::string> name_template_fault(std::string_view name_template) {
    if (name_template.find('/') != std::string_view::npos) return "a file name cannot hold \"/\"";
    if (name_template.find('\0') != std::string_view::npos) return "a file name cannot hold a NUL byte";
    bool fault_found = false;
    std::string fault;
    const std::string filled = expand_placeholders(name_template, [&](std::string_view placeholder) {
        if (std::find(std::begin(kPlaceholders), std::end(kPlaceholders), placeholder) == std::end(kPlaceholders) &&
            !fault_found) {
            fault_found = true;
            fault = fmt::format("unknown placeholder {{{}}}", placeholder);
        }
        // The dummy holds no brace and is not empty, so a brace left in the result was stray in
        // the template: "{name}}" becomes "x}".
        return std::string("x");
    });
    if (fault_found) return fault;
    if (filled.find_first_of("{}") != std::string::npos) return "\"{\" and \"}\" stand only around a placeholder";
    if (filled.empty()) return "the name would be empty";
    return std::nullopt;
}

std::string fill_name_template(std::string_view name_template, const NameFields& fields) {
    return expand_placeholders(name_template, [&](std::string_view placeholder) -> std::string {
        if (placeholder == "name") return std::string(fields.stem);
        if (placeholder == "size") return size_name_text(fields.size);
        if (placeholder == "format") return std::string(fields.format_label);
        if (placeholder == "width" && fields.dimensions) return std::to_string(fields.dimensions->first);
        if (placeholder == "height" && fields.dimensions) return std::to_string(fields.dimensions->second);
        // Reached for {width} and {height} without dimensions, which are put back with their
        // braces.
        return fmt::format("{{{}}}", placeholder);
    });
}

}  // namespace pixmoor
