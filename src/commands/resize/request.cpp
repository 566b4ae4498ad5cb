/*
 * Reads a resize request from JSON and expands it into the output sizes each file gets. Each
 * record type has a table that ties a key to a reader and a member; read_record runs the JSON
 * through the table and stops at the first failure, nested records included. A rule about one
 * value sits in that key's reader, while rules that depend on the mode wait until the whole record
 * is read. requested_sizes checks nothing itself and relies on those rules having held.
 */
#include "commands/resize/request.hpp"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_set>

#include <fmt/format.h>

#include "processing/name_template.hpp"

namespace pixmoor {
namespace {

// One record's fields in declaration order, each with the reader that stores its value.
template <class Record>
struct Field {
    std::string_view name;
    // Stores the value in the record on success; on failure it leaves the record alone and returns
    // the reader's failure.
    std::function<Result<void>(const Json&, Record&)> read;
    bool optional = false;  // may be absent or null, which keeps the record's default
};

// T is deduced from both the reader and the member, so a pair whose types differ does not compile.
// The lambda hides T, which lets fields of different types share one table.
template <class Record, class T>
Field<Record> field(std::string_view name, Result<T> (*reader)(const Json&), T Record::*member) {
    return {name, [reader, member](const Json& value, Record& record) -> Result<void> {
                auto read = reader(value);
                if (!read) return read.failure();
                record.*member = std::move(read).value();
                return {};
            }};
}

// A key that may be absent or null.
template <class Record, class T>
Field<Record> optional_field(std::string_view name, Result<T> (*reader)(const Json&), T Record::*member) {
    Field<Record> read = field(name, reader, member);
    read.optional = true;
    return read;
}

// Keys that no field names are passed over. A bad value is reported before a missing key, because
// the missing ones are looked for after the loop: with a wrong "quality" and no "files", the
// failure is about "quality".
template <class Record>
Result<Record> read_record(const Json& value, std::string_view type_name, const std::vector<Field<Record>>& fields) {
    if (!value.is_object()) return invalid_type(value, type_name);
    // Value-initialised, so an optional field that is absent keeps the default its record
    // declares.
    Record record{};
    std::vector<bool> seen(fields.size(), false);
    // The object keeps its keys sorted by bytes, which gives the visiting order.
    for (const auto& [key, item] : value.items()) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].name != key) continue;
            seen[i] = true;
            // Null keeps the default only for optional fields; for a required one it goes to the
            // reader like any other value.
            if (fields[i].optional && item.is_null()) break;
            if (auto read = fields[i].read(item, record); !read) return read.failure();
            seen[i] = true;
            break;
        }
    }
    // Missing keys are looked for in table order, so the first one declared is the one reported.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (!seen[i] && !fields[i].optional) return missing_field(fields[i].name);
    }
    return record;
}

Result<RequestJpegOptions> read_jpeg_options(const Json& value) {
    using J = RequestJpegOptions;
    // Built on the first call and reused afterwards; initialising a function's static is
    // thread-safe. The other tables work the same way.
    static const std::vector<Field<J>> fields = {
        field("progressive", &read_bool, &J::progressive),
        field("chroma_subsampling", &read_string, &J::chroma_subsampling),
    };
    return read_record(value, "struct JpegOptions", fields);
}

Result<PngOptions> read_png_options(const Json& value) {
    static const std::vector<Field<PngOptions>> fields = {
        field("compression", &read_u8, &PngOptions::compression),
    };
    return read_record(value, "struct PngOptions", fields);
}

Result<WebpOptions> read_webp_options(const Json& value) {
    static const std::vector<Field<WebpOptions>> fields = {
        field("lossless", &read_bool, &WebpOptions::lossless),
    };
    return read_record(value, "struct WebpOptions", fields);
}

Result<AvifOptions> read_avif_options(const Json& value) {
    static const std::vector<Field<AvifOptions>> fields = {
        field("speed", &read_u8, &AvifOptions::speed),
    };
    return read_record(value, "struct AvifOptions", fields);
}

Result<std::uint8_t> read_jxl_effort(const Json& value) {
    auto effort = read_u8(value);
    // The range is checked only on a number that was read: 0 and 10 are refused here, while a
    // failure of read_u8 is returned unchanged.
    if (effort && (*effort < 1 || *effort > 9)) return invalid_value(value, "an effort of 1 to 9");
    return effort;
}

Result<JxlOptions> read_jxl_options(const Json& value) {
    // Every key is optional, so an empty object is valid and gives the defaults. The tables of the
    // other formats require their keys.
    static const std::vector<Field<JxlOptions>> fields = {
        optional_field("effort", &read_jxl_effort, &JxlOptions::effort),
        optional_field("lossless", &read_bool, &JxlOptions::lossless),
        optional_field("recompress_jpeg", &read_bool, &JxlOptions::recompress_jpeg),
    };
    return read_record(value, "struct JxlOptions", fields);
}

// Each value once, where it was first given.
std::vector<std::uint32_t> first_occurrences(const std::vector<std::uint32_t>& values) {
    std::unordered_set<std::uint32_t> seen;
    std::vector<std::uint32_t> out;
    for (const std::uint32_t value : values) {
        // The insertion succeeds only for a value not yet seen, so 800, 1200, 800 becomes 800,
        // 1200 with the order kept.
        if (seen.insert(value).second) out.push_back(value);
    }
    return out;
}

Result<std::string> read_absolute_folder(const Json& value) {
    auto path = read_string(value);
    // A relative path would depend on the process's working directory, and the empty string is
    // refused along with it. JSON strings may contain a NUL, at which a C file call would end the
    // path and so reach a different folder.
    if (path && (!path->starts_with('/') || path->find('\0') != std::string::npos)) {
        return invalid_value(value, "an absolute folder path");
    }
    return path;
}

// Wraps the path because the member is an optional and field needs both types to match. Null does
// not get this far: read_record has already skipped it.
Result<std::optional<std::string>> read_output_dir(const Json& value) {
    auto path = read_absolute_folder(value);
    if (!path) return path.failure();
    return std::optional(std::move(path).value());
}

Result<std::vector<std::string>> read_source_roots(const Json& value) {
    // Anything but an array is left to read_path_list, since looping over an object or a single
    // value would check the wrong things.
    if (!value.is_array()) return read_path_list(value);
    for (const Json& element : value) {
        if (auto root = read_absolute_folder(element); !root) return root.failure();
    }
    return read_path_list(value);
}

Result<std::string> read_name_template(const Json& value) {
    auto text = read_string(value);
    if (!text) return text.failure();
    // Checked at reading, so a faulty template refuses the whole request before a file is touched,
    // and the message includes the fault found.
    if (const auto fault = name_template_fault(*text)) {
        return invalid_value(value, fmt::format("a name template ({})", *fault));
    }
    return text;
}

Result<std::string> read_if_exists(const Json& value) {
    auto text = read_string(value);
    // Strict, unlike if_exists_for, whose fallback is to overwrite: a misspelt value must not end
    // up replacing files.
    if (text && *text != "overwrite" && *text != "skip" && *text != "number") {
        return invalid_value(value, "one of \"overwrite\", \"skip\", \"number\"");
    }
    return text;
}

// A new mode has to be added here, in the message below and in requested_sizes, where a name it
// does not test for counts as long_edge.
constexpr std::string_view kResizeModes[] = {"long_edge", "width", "height", "percent", "fit", "fill"};

Result<std::string> read_resize_mode(const Json& value) {
    auto text = read_string(value);
    if (text && std::find(std::begin(kResizeModes), std::end(kResizeModes), *text) == std::end(kResizeModes)) {
        return invalid_value(value, "one of \"long_edge\", \"width\", \"height\", \"percent\", \"fit\", \"fill\"");
    }
    return text;
}

Result<std::array<std::uint32_t, 2>> read_box(const Json& value) {
    auto edges = read_u32_list(value);
    if (!edges) return edges.failure();
    // The length is tested first, so the two elements are read only when they exist: [800, 600]
    // passes, [800] and [800, 0] do not.
    if (edges->size() != 2 || (*edges)[0] == 0 || (*edges)[1] == 0) {
        return invalid_value(value, "a box [width, height] of 1 pixel or more each");
    }
    return std::array<std::uint32_t, 2>{(*edges)[0], (*edges)[1]};
}

Result<std::vector<std::array<std::uint32_t, 2>>> read_boxes(const Json& value) {
    if (!value.is_array()) return invalid_type(value, "a sequence");
    std::vector<std::array<std::uint32_t, 2>> boxes;
    for (const Json& element : value) {
        auto box = read_box(element);
        if (!box) return box.failure();
        // Repeated boxes are dropped here, as repeated sizes are later. Width and height are not
        // interchangeable: [800, 600] and [600, 800] both stay.
        if (std::find(boxes.begin(), boxes.end(), *box) == boxes.end()) boxes.push_back(*box);
    }
    return boxes;
}

// The sizes the mode takes, checked once every key is read.
Result<void> check_mode_sizes(const ResizeRequest& request) {
    // Format-only requests use neither sizes nor boxes, so whatever those hold is accepted.
    if (request.format_only) return {};
    const std::string& mode = request.resize_mode;
    if (mode == "fit" || mode == "fill") {
        // An empty box list is refused, whereas empty sizes pass in the other modes and lead to a
        // batch without jobs.
        if (request.boxes.empty())
            return fail(fmt::format("resize_mode \"{}\" needs at least one box in `boxes`", mode));
        return {};
    }
    for (const std::uint32_t size : request.sizes) {
        // Both ends are allowed: 1 and 100 pass, 0 and 101 fail. For long_edge this loop makes no
        // check.
        if (mode == "percent" && (size == 0 || size > 100)) {
            return fail(fmt::format("a percentage in `sizes` is 1 to 100, not {}", size));
        }
        if ((mode == "width" || mode == "height") && size == 0) {
            return fail(fmt::format("a {} in `sizes` is 1 pixel or more, not 0", mode));
        }
    }
    return {};
}

}  // namespace

std::vector<OutputSize> requested_sizes(const ResizeRequest& request) {
    // One default size, not an empty list, because build_jobs makes no job for a file without
    // sizes.
    if (request.format_only) return {OutputSize()};
    const std::string& mode = request.resize_mode;
    std::vector<OutputSize> sizes;
    if (mode == "fit" || mode == "fill") {
        const SizeMode box_mode = mode == "fit" ? SizeMode::Fit : SizeMode::Fill;
        // The box modes read boxes alone and ignore sizes; the outputs follow the order of the
        // boxes.
        for (const auto& [width, height] : request.boxes) sizes.emplace_back(box_mode, width, height);
        return sizes;
    }
    // Starts as long_edge and is replaced when the mode is one of the three below: "width" with
    // 800 and 1200 gives two outputs, both measured by width.
    SizeMode size_mode = SizeMode::LongEdge;
    if (mode == "width") size_mode = SizeMode::Width;
    if (mode == "height") size_mode = SizeMode::Height;
    if (mode == "percent") size_mode = SizeMode::Percent;
    for (const std::uint32_t size : request.sizes) sizes.emplace_back(size_mode, size);
    return sizes;
}

Result<ResizeRequest> read_resize_request(const Json& value) {
    using R = ResizeRequest;
    // Entries made with field must be in every request; those made with optional_field may be left
    // out. A new key that existing senders do not write has to be optional, or their requests fail
    // as incomplete.
    static const std::vector<Field<R>> fields = {
        field("files", &read_path_list, &R::files),
        field("sizes", &read_u32_list, &R::sizes),
        field("output_format", &read_string, &R::output_format),
        field("quality_mode", &read_string, &R::quality_mode),
        field("quality", &read_u8, &R::quality),
        field("target_kb", &read_u32, &R::target_kb),
        field("jpeg_opts", &read_jpeg_options, &R::jpeg_opts),
        field("png_opts", &read_png_options, &R::png_opts),
        field("webp_opts", &read_webp_options, &R::webp_opts),
        field("avif_opts", &read_avif_options, &R::avif_opts),
        field("resample", &read_string, &R::resample),
        field("keep_metadata", &read_string, &R::keep_metadata),
        field("heic_skipped", &read_u32, &R::heic_skipped),
        field("format_only", &read_bool, &R::format_only),
        optional_field("output_dir", &read_output_dir, &R::output_dir),
        optional_field("source_roots", &read_source_roots, &R::source_roots),
        optional_field("name_template", &read_name_template, &R::name_template),
        optional_field("if_exists", &read_if_exists, &R::if_exists),
        optional_field("keep_dates", &read_bool, &R::keep_dates),
        optional_field("resize_mode", &read_resize_mode, &R::resize_mode),
        optional_field("boxes", &read_boxes, &R::boxes),
        optional_field("jxl_opts", &read_jxl_options, &R::jxl_opts),
    };
    auto request = read_record(value, "struct ResizeRequest", fields);
    // A size asked twice would make the same outputs twice over (a million copies of one size
    // ran for an hour); each runs once.
    if (request) request->sizes = first_occurrences(request->sizes);
    if (request) {
        // This cannot be done by the readers: keys are visited in sorted order, so "boxes" is read
        // before "resize_mode" is known.
        if (auto checked = check_mode_sizes(*request); !checked) return checked.failure();
    }
    return request;
}

}  // namespace pixmoor
