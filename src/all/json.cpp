/*
 * Renders raw name bytes as text that scripts can parse and terminals show harmlessly: json_string
 * as a quoted JSON string, listing_field as one escaped field of a tab-separated line. Both walk
 * the bytes one UTF-8 sequence at a time with utf8_sequence, where a length of 0 marks a byte that
 * starts no valid sequence, and both ask steers_a_terminal which characters to escape.
 */
#include "all/json.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "console.hpp"

namespace tarnel {

namespace {

void append_escape(std::string& out, unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "\\u%04x", value);
    out += text;
}

}  // namespace

std::string json_string(std::string_view bytes) {
    std::string out = "\"";
    while (!bytes.empty()) {
        std::uint32_t code_point = 0;
        const std::size_t length = utf8_sequence(bytes, code_point);
        if (length == 0) {
            append_escape(out, 0xDC00u + static_cast<unsigned char>(bytes[0]));
            bytes.remove_prefix(1);
            continue;
        }
        // A character that could steer a terminal is escaped: a listing
        // read on one is safe, and a JSON reader gets it back as it was.
        if (steers_a_terminal(code_point)) {
            append_escape(out, code_point);
        } else if (code_point == '"' || code_point == '\\') {
            out += '\\';
            out += static_cast<char>(code_point);
        } else {
            out.append(bytes.substr(0, length));
        }
        bytes.remove_prefix(length);
    }
    return out + "\"";
}

std::string listing_field(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        std::uint32_t code_point = 0;
        std::size_t length = utf8_sequence(bytes, code_point);
        const bool named = length == 1 && (code_point == '\t' || code_point == '\n' || code_point == '\r' ||
                                           code_point == '\\');
        if (named) {
            out += '\\';
            out += code_point == '\t' ? 't' : code_point == '\n' ? 'n' : code_point == '\r' ? 'r' : '\\';
        } else if (length == 0 || steers_a_terminal(code_point)) {
            // Raising a length of 0 to 1 consumes the one invalid byte, so the loop always
            // advances.
            length = std::max<std::size_t>(length, 1);
            for (const char byte : bytes.substr(0, length)) {
                char text[8];
                std::snprintf(text, sizeof text, "\\x%02X",
                              static_cast<unsigned>(static_cast<unsigned char>(byte)));
                out += text;
            }
        } else {
            out.append(bytes.substr(0, length));
        }
        bytes.remove_prefix(length);
    }
    return out;
}

}  // namespace tarnel
