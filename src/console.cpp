/*
 * Rewrites text for a terminal by decoding it one UTF-8 sequence at a time: visible_on_terminal
 * asks utf8_sequence for each sequence's length and code point, then steers_a_terminal whether to
 * show it as '?'. Under a byte character set it tests each byte on its own instead.
 */
#include "console.hpp"

#include <cstdint>

namespace tarnel {

// text must hold at least one byte, since text[0] is read without a check.
std::size_t utf8_sequence(std::string_view text, std::uint32_t& code_point) {
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    std::uint32_t lowest = 0;
    if (lead < 0x80) {
        code_point = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        lowest = 0x80;
        code_point = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        lowest = 0x800;
        code_point = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        lowest = 0x10000;
        code_point = lead & 0x07u;
    } else {
        return 0;  // a continuation byte, C0 or C1 (overlong leads), F5-FF
    }
    if (text.size() < length) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto byte = static_cast<unsigned char>(text[k]);
        if ((byte & 0xC0u) != 0x80u) {
            return 0;
        }
        // For E2 82 AC: the lead gives 0x2, then (0x2 << 6) | 0x02 = 0x82, then (0x82 << 6) | 0x2C
        // = 0x20AC.
        code_point = (code_point << 6) | (byte & 0x3Fu);
    }
    // lowest rejects overlong forms: E0 80 80 decodes to 0, below 0x800.
    if (code_point < lowest || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
        return 0;
    }
    return length;
}

bool steers_a_terminal(std::uint32_t code_point) {
    return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F) ||
           (code_point >= 0x202A && code_point <= 0x202E) || (code_point >= 0x2066 && code_point <= 0x2069);
}

std::string visible_on_terminal(std::string_view text, terminal_charset charset) {
    std::string shown;
    shown.reserve(text.size());
    if (charset == terminal_charset::bytes) {
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            shown.push_back(byte < 0x20 || (byte >= 0x7F && byte <= 0x9F) ? '?' : c);
        }
        return shown;
    }
    while (!text.empty()) {
        std::uint32_t code_point = 0;
        const std::size_t length = utf8_sequence(text, code_point);
        if (length == 0) {
            shown.push_back('?');
            // Only one byte is dropped, so a valid sequence right after a stray byte is still
            // kept.
            text.remove_prefix(1);
            continue;
        }
        if (steers_a_terminal(code_point)) {
            shown.push_back('?');
        } else {
            shown.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return shown;
}

}  // namespace tarnel
