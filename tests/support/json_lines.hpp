// A strict reader of the folder tool's JSON Lines, written apart from the
// tool's writer: each line one object of strings, integers, booleans and nulls; the
// whole text valid UTF-8; every escape of RFC 8259, surrogate pairs joined.
// A lone surrogate "\udcXX" (XX 80-FF) stands for the byte XX, as the tool
// writes a byte that is not UTF-8; any other lone surrogate is a fault.
// Anything else (a raw control, a trailing comma, a duplicate key, text
// after the object) fails the reading.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tarnel::test {

// A value: a string's bytes, an integer's digits, "true" or "false", or
// none for null.
struct json_value {
    enum class kind { string, number, boolean, null } type = kind::null;
    std::string text;
    bool operator==(const json_value&) const = default;
};
using json_object = std::map<std::string, json_value>;
inline void PrintTo(const json_value& value, std::ostream* os) {
    *os << (value.type == json_value::kind::null ? "null"
            : value.type == json_value::kind::number || value.type == json_value::kind::boolean
                ? value.text
                : '"' + value.text + '"');
}

struct json_lines_read {
    std::vector<json_object> objects;
    std::string error;  // "" when every line was read
};

json_lines_read read_json_lines(const std::string& text);

// Whether text is valid UTF-8: no stray or cut sequence, overlong form,
// surrogate, or code point past U+10FFFF.
bool valid_utf8(const std::string& text);

// A value as a test states it.
inline json_value json_text(std::string text) { return {json_value::kind::string, std::move(text)}; }
inline json_value json_number(std::uint64_t n) { return {json_value::kind::number, std::to_string(n)}; }
inline json_value json_null() { return {}; }
inline json_value json_true() { return {json_value::kind::boolean, "true"}; }

}  // namespace tarnel::test
