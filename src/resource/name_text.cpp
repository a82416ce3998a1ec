/*
 * Decides how a name's bytes become text, in the order read_name tries: valid UTF-8 is kept as it
 * is, then the asked-for charset table is used, then the platform's conversion. charset_named
 * matches a table's name and aliases without regard to ASCII case. decoded_name walks the bytes:
 * ASCII is copied as it is, a lead byte takes the next byte as its trail, and any other high byte
 * comes from the single-byte table. It gives up at the first character the table leaves 0.
 */
#include "resource/name_text.hpp"

#include <algorithm>
#include <cstdint>

#include "console.hpp"
#include "platform/system.hpp"
#include "platform/utf8_encode.hpp"

namespace tarnel {

namespace {

// Only ASCII letters are folded; every other byte must match exactly.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upper(x) == upper(y); });
}

bool known_as(const charset_table& table, std::string_view name) {
    if (same_name(table.name, name)) {
        return true;
    }
    std::string_view aliases = table.aliases;
    while (!aliases.empty()) {
        // With no space left, find gives npos and min makes the last alias run to the end. For
        // example, "SHIFT_JIS WINDOWS-31J" gives gap 9, then "WINDOWS-31J" gives gap 11.
        const std::size_t gap = std::min(aliases.find(' '), aliases.size());
        if (same_name(aliases.substr(0, gap), name)) {
            return true;
        }
        // min keeps the removal within the view when the last alias has no space after it, which
        // ends the loop.
        aliases.remove_prefix(std::min(gap + 1, aliases.size()));
    }
    return false;
}

// The character of the pair (lead, trail), 0 for none.
std::uint16_t pair_character(const charset_table& table, unsigned lead_number, unsigned char trail) {
    // For a trail below first_trail this subtraction wraps, so the trail < first_trail test below
    // rejects that trail before column is used.
    const unsigned column = unsigned{trail} - table.first_trail;
    if (trail < table.first_trail || column >= table.trail_count) {
        return 0;
    }
    return table.pairs[(lead_number - 1) * table.trail_count + column];
}

}  // namespace

const charset_table* charset_named(std::string_view name) {
    for (const charset_table& table : charset_tables::all()) {
        if (known_as(table, name)) {
            return &table;
        }
    }
    return nullptr;
}

bool is_utf8(std::string_view bytes) {
    while (!bytes.empty()) {
        std::uint32_t code_point = 0;
        const std::size_t length = utf8_sequence(bytes, code_point);
        if (length == 0) {
            return false;
        }
        bytes.remove_prefix(length);
    }
    return true;
}

std::optional<std::string> decoded_name(std::string_view bytes, const charset_table& charset) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        const auto byte = static_cast<unsigned char>(bytes[k]);
        if (byte < 0x80) {
            text += static_cast<char>(byte);
            continue;
        }
        const unsigned lead_number = charset.leads != nullptr ? charset.leads[byte - 0x80] : 0;
        std::uint16_t character = 0;
        if (lead_number == 0) {
            character = charset.high[byte - 0x80];
        } else if (k + 1 < bytes.size()) {
            character = pair_character(charset, lead_number, static_cast<unsigned char>(bytes[++k]));
        }
        if (character == 0) {
            return std::nullopt;
        }
        utf8::append(text, character);
    }
    return text;
}

name_text read_name(std::string_view bytes, const charset_table* charset) {
    // Valid UTF-8 wins even when a charset was asked for, and is never marked undecoded.
    if (is_utf8(bytes)) {
        return {std::string(bytes), false};
    }
    if (charset != nullptr) {
        if (std::optional<std::string> text = decoded_name(bytes, *charset)) {
            return {std::move(*text), false};
        }
    }
    // undecoded is set only when a table was given and failed; the fallback with no charset asked
    // for is not marked.
    return {platform::text_from_resource_bytes(bytes), charset != nullptr};
}

}  // namespace tarnel
