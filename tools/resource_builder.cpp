/*
 * Lays out Tarnel resources byte by byte. header writes the 54-byte common prefix, jpeg_head and
 * text_head append fixed-width filler gaps and 16-bit counted fields after it, and the resource
 * functions append the payload. Multi-byte numbers are written little-endian through append_u16le
 * and append_u32le. seeded_bytes and prose make repeatable sample data from a linear congruential
 * generator, so a given seed always yields the same bytes.
 */
#include "resource_builder.hpp"

#include <cassert>
#include <charconv>

namespace tarnel::build {

namespace {

void append_filler(std::string& out, std::size_t count, std::uint8_t filler) {
    out.append(count, static_cast<char>(filler));
}

void append_counted16(std::string& out, std::string_view bytes) {
    // The count is 16 bits, so longer input would wrap. make_tarnel checks the sizes before
    // calling.
    assert(bytes.size() <= 0xFFFF);
    append_u16le(out, static_cast<std::uint16_t>(bytes.size()));
    out.append(bytes);
}

}  // namespace

void append_u16le(std::string& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

void append_u32le(std::string& out, std::uint32_t value) {
    // Least significant byte first: 0x12345678 becomes 78 56 34 12.
    for (unsigned shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

// Byte 36 holds the text type, byte 38 the datatype and bytes 51..53 the id. The rest is filler,
// 54 bytes in all.
std::string header(std::uint8_t datatype, resource_id id, std::uint8_t text_type, std::uint8_t filler) {
    std::string out;
    append_filler(out, 36, filler);               // 0..35
    out.push_back(static_cast<char>(text_type));  // 36
    append_filler(out, 1, filler);                // 37
    out.push_back(static_cast<char>(datatype));   // 38
    append_filler(out, 12, filler);               // 39..50
    for (std::uint8_t byte : id) {                // 51..53
        out.push_back(static_cast<char>(byte));
    }
    return out;
}

std::string jpeg_head(const jpeg_fields& fields) {
    // The filler is passed as the text type, so byte 36 carries no value in a JPEG header.
    std::string out = header(jpeg_datatype, fields.id, fields.filler, fields.filler);
    append_filler(out, 25, fields.filler);  // 54..78
    // For an age name of "ab", the count 02 00 sits at 79..80, the name at 81..82, filler at
    // 83..122, and the image name's count at 123.
    append_counted16(out, fields.age_name);
    append_filler(out, 40, fields.filler);
    append_counted16(out, fields.image_name);
    append_filler(out, 26, fields.filler);
    return out;
}

std::string jpeg_resource(const jpeg_fields& fields) { return jpeg_head(fields) + fields.image_data; }

std::string text_head(const text_fields& fields) {
    std::string out = header(text_datatype, fields.id, fields.text_type, fields.filler);
    append_filler(out, 25, fields.filler);       // 54..78
    append_u16le(out, fields.age_length_decoy);  // 79..80
    append_filler(out, 40, fields.filler);       // 81..120
    append_counted16(out, fields.short_text);    // 121..
    append_filler(out, 18, fields.filler);
    // long_length lets a test declare an L2 that differs from the length of the long text actually
    // appended.
    append_u32le(out, fields.long_length.value_or(static_cast<std::uint32_t>(fields.long_text.size())));
    return out;
}

std::string text_resource(const text_fields& fields) {
    return text_head(fields) + fields.long_text + fields.trailer;
}

std::optional<resource_id> parse_resource_id(std::string_view hex) {
    if (hex.size() != 6) {
        return std::nullopt;
    }
    resource_id id{};
    for (std::size_t i = 0; i < 3; ++i) {
        const char* first = hex.data() + 2 * i;
        // Each pair is parsed on its own. "0x" fails because parsing stops at 'x', which leaves
        // end short of first + 2.
        const auto [end, error] = std::from_chars(first, first + 2, id[i], 16);
        if (error != std::errc() || end != first + 2) {
            return std::nullopt;
        }
    }
    return id;
}

std::string seeded_bytes(std::size_t size, const byte_recipe& recipe) {
    std::string data(recipe.prefix);
    std::uint32_t state = recipe.seed;
    while (data.size() < size) {
        // This is a linear congruential step taken modulo 2^32 by unsigned wraparound. letters
        // must be nonzero for the modulo below.
        state = state * 1103515245u + 12345u;
        // The copy needs more than 40 bytes already present. It can overshoot size by up to 16
        // bytes, which the resize trims.
        if (recipe.repeats && state % 5 == 0 && data.size() > 40) {
            data.append(data, data.size() - 40, 17);
        } else {
            data.push_back(static_cast<char>('a' + (state >> 16) % recipe.letters));
        }
    }
    data.resize(size);
    return data;
}

std::string prose(std::size_t size, unsigned seed) {
    static const char* const words[] = {"the",   "garden", "bench", "at",     "dusk",   "river", "stone",
                                        "light", "of",     "quiet", "window", "over",   "and",   "a",
                                        "north", "map",    "door",  "hall",   "morning"};
    std::string text;
    std::uint32_t state = seed;
    while (text.size() < size) {
        state = state * 1103515245u + 12345u;
        // A sentence break follows about one word in eleven. The final resize can cut the last
        // word short.
        text += words[(state >> 16) % (sizeof words / sizeof words[0])];
        text += (state >> 8) % 11 == 0 ? ".  " : " ";
    }
    text.resize(size);
    return text;
}

}  // namespace tarnel::build
