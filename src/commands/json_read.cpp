/*
 * Turns JSON values into typed C++ values, or into failures whose text names what was found and
 * what was expected. Each reader checks the value's type before extracting it, and the list
 * readers apply a single-value reader to each element. Both kinds of error text describe the found
 * value through describe_json_value, so it reads the same in each. The nesting check stands apart:
 * it scans raw text and is meant to run before parsing.
 */
#include "commands/json_read.hpp"

#include <charconv>
#include <cstdlib>

#include <fmt/format.h>

namespace pixmoor {
namespace {

// Shortest round-trip digits of a finite double, written plainly for moderate exponents
// ("85.0", "100.0", "0.001") and in scientific form otherwise ("1e300", "1.5e-7").
std::string format_float(double value) {
    // The longest shortest-form double, such as -2.2250738585072014e-308, takes 24 characters, so
    // the buffer always suffices.
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(end - buf));
    std::string out;
    if (!sci.empty() && sci[0] == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const std::size_t e = sci.find('e');
    std::string digits;
    // Keeps the bare digits, so that the point can be placed anew: 85.5 arrives as "8.55e+01" and
    // leaves "855".
    for (char c : sci.substr(0, e)) {
        if (c != '.') digits += c;
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    // atoi accepts the plus sign and leading zeros of an exponent such as "+02".
    const int exp10 = std::atoi(std::string(sci.substr(e + 1)).c_str());
    const int length = static_cast<int>(digits.size());
    const int point = exp10 + 1;  // digits before the decimal point
    // Whole numbers: 100 has digits "1" and point 3, so two zeros and ".0" follow. 1e15 is the
    // largest power of ten written plainly; 1e16 has point 17 and falls through to the scientific
    // form. Zero has point 1 and gives "0.0".
    if (point >= length && point <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(point - length), '0');
        out += ".0";
    } else if (point > 0 && point <= 16) {
        // The point falls inside the digits: "855" with point 2 gives "85.5".
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    } else if (point > -5 && point <= 0) {
        // Small fractions: 0.001 has point -2, so two zeros go before the "1". The limit is
        // 0.00001, with point -4; 0.000001 becomes "1e-6".
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else {
        out += digits.substr(0, 1);
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += fmt::format("e{}", exp10);
    }
    return out;
}

// A string shown the way a debugging print shows it: quoted, with escapes.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    // Unsigned, so that bytes from 0x80 up don't compare as negative and fall under 0x20. They are
    // copied as they are, which keeps UTF-8 text readable.
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += fmt::format("\\u{{{:x}}}", c);
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

// The limit must fit in T, since the casts below rely on it. A float is refused as a wrong type
// even when it is whole, such as 85.0.
template <class T>
Result<T> read_unsigned(const Json& value, std::uint64_t max, std::string_view expected) {
    // Tested first because is_number_integer is also true for unsigned values, and one above the
    // int64 maximum would not survive being read as signed.
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v > max) return invalid_value(value, expected);
        return static_cast<T>(v);
    }
    if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        if (v < 0 || static_cast<std::uint64_t>(v) > max) return invalid_value(value, expected);
        return static_cast<T>(v);
    }
    return invalid_type(value, expected);
}

// The first bad element ends the reading, and its failure is returned without its position in the
// list.
template <class T, class ReadOne>
Result<std::vector<T>> read_list(const Json& value, ReadOne read_one) {
    if (!value.is_array()) return invalid_type(value, "a sequence");
    std::vector<T> out;
    out.reserve(value.size());
    for (const Json& element : value) {
        auto item = read_one(element);
        if (!item) return item.failure();
        out.push_back(std::move(item).value());
    }
    return out;
}

}  // namespace

// For a value of the right type but outside what is allowed, such as 256 for a u8; invalid_type is
// for the wrong type.
Failure invalid_value(const Json& found, std::string_view expected) {
    return fail(fmt::format("invalid value: {}, expected {}", describe_json_value(found), expected));
}

// Counts open brackets outside strings and stops at the first one past the limit: with limit 2,
// "[[" passes and "[[[" does not. Bracket kinds are not matched up, as malformed text is left to
// the parser.
bool nests_deeper_than(std::string_view json_text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : json_text) {
        if (in_string) {
            if (escaped) {
                // An escape covers exactly one character, so an escaped quote does not end the
                // string, while a quote after an escaped backslash does.
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // The depth test guards against a stray closing bracket, which would wrap the unsigned
            // count round to a huge value.
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

std::string describe_json_value(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
        case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case Json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
        case Json::value_t::number_float: return fmt::format("floating point `{}`", format_float(value.get<double>()));
        case Json::value_t::string: return "string " + quoted(value.get<std::string>());
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        // Binary and discarded values, the library's remaining types.
        default: return "value";
    }
}

Failure invalid_type(const Json& found, std::string_view expected) {
    return fail(fmt::format("invalid type: {}, expected {}", describe_json_value(found), expected));
}

Failure missing_field(std::string_view key) { return fail(fmt::format("missing field `{}`", key)); }

std::string missing_key_text(std::string_view command, std::string_view key) {
    return fmt::format("command {} missing required key {}", command, key);
}

Failure invalid_argument(std::string_view command, std::string_view key, std::string_view message) {
    return fail(fmt::format("invalid args `{}` for command `{}`: {}", key, command, message));
}

Result<std::string> read_string(const Json& value) {
    if (!value.is_string()) return invalid_type(value, "a string");
    return value.get<std::string>();
}

// Nothing is converted: 0, 1 and the string "true" are all refused.
Result<bool> read_bool(const Json& value) {
    if (!value.is_boolean()) return invalid_type(value, "a boolean");
    return value.get<bool>();
}

Result<std::uint8_t> read_u8(const Json& value) { return read_unsigned<std::uint8_t>(value, 0xFF, "u8"); }

Result<std::uint32_t> read_u32(const Json& value) { return read_unsigned<std::uint32_t>(value, 0xFFFFFFFFu, "u32"); }

Result<std::vector<std::string>> read_string_list(const Json& value) {
    return read_list<std::string>(value, read_string);
}

Result<std::vector<std::string>> read_path_list(const Json& value) {
    return read_list<std::string>(value, [](const Json& element) -> Result<std::string> {
        auto path = read_string(element);
        // A failure from read_string passes through unchanged. The NUL itself shows up in the
        // error text as \0, through quoted.
        if (path && path->find('\0') != std::string::npos) return invalid_value(element, "a path without NUL bytes");
        return path;
    });
}

Result<std::vector<std::uint32_t>> read_u32_list(const Json& value) {
    return read_list<std::uint32_t>(value, read_u32);
}

}  // namespace pixmoor
