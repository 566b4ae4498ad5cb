#pragma once
// Typed reading of JSON argument values with the error texts callers see, e.g.
// "invalid type: floating point `85.5`, expected u8" or "invalid value: integer `256`, expected u8".

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace pixmoor {

using Json = nlohmann::json;

// Whether arrays and objects in the JSON text nest more than `limit` deep, found without parsing
// it. Reading or writing a value nested a hundred thousand deep overflows the stack of whatever
// walks it, here or in the page's script engine; such text is refused before anything does.
bool nests_deeper_than(std::string_view json_text, std::size_t limit);

// How a found value is named in an error: "null", "boolean `true`", "integer `-1`",
// "floating point `85.5`", "string \"abc\"", "sequence", "map".
std::string describe_json_value(const Json& value);

Failure invalid_type(const Json& found, std::string_view expected);
Failure missing_field(std::string_view key);
// "invalid value: {found}, expected {expected}".
Failure invalid_value(const Json& found, std::string_view expected);
std::string missing_key_text(std::string_view command, std::string_view key);

Result<std::string> read_string(const Json& value);
Result<bool> read_bool(const Json& value);
Result<std::uint8_t> read_u8(const Json& value);
Result<std::uint32_t> read_u32(const Json& value);
Result<std::vector<std::string>> read_string_list(const Json& value);
// A list of file paths: strings without a NUL byte, which no file name can hold and which the
// system would take for the path's end, so another file than the one named would be used.
Result<std::vector<std::string>> read_path_list(const Json& value);
Result<std::vector<std::uint32_t>> read_u32_list(const Json& value);

// The wrapper every command puts around an argument failure:
// "invalid args `{key}` for command `{command}`: {message}".
Failure invalid_argument(std::string_view command, std::string_view key, std::string_view message);

// Reads the argument `key` of a command's argument object with `reader`; a missing key reads
// "command {command} missing required key {key}", both wrapped as above.
template <class T>
Result<T> read_argument(const Json& args, std::string_view command, std::string_view key,
                        Result<T> (*reader)(const Json&)) {
    const auto found = args.is_object() ? args.find(std::string(key)) : args.end();
    if (!args.is_object() || found == args.end()) {
        return invalid_argument(command, key, missing_key_text(command, key));
    }
    auto value = reader(*found);
    if (!value) return invalid_argument(command, key, value.error());
    return value;
}

}  // namespace pixmoor
