// Builds the expanded bytes of Tarnel resources from their parts, for the
// tests, the bundled samples, the benchmark and the fuzzer's seed corpus.
//
// Bytes that the tool does not interpret are filled with `filler` rather than
// zero, so that a reader that looks at the wrong offset sees a wrong value.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnel::build {

using resource_id = std::array<std::uint8_t, 3>;

inline constexpr std::uint8_t jpeg_datatype = 0x19;
inline constexpr std::uint8_t text_datatype = 0x1A;
inline constexpr std::uint8_t default_filler = 0xA5;

// The 54-byte common header.
std::string header(std::uint8_t datatype, resource_id id, std::uint8_t text_type = 0,
                   std::uint8_t filler = default_filler);

struct jpeg_fields {
    resource_id id{0x05, 0x00, 0x1C};
    std::string age_name;  // empty: A = 0
    std::string image_name;
    std::string image_data;  // everything after the 26 bytes that follow the image name
    std::uint8_t filler = default_filler;
};

// Everything before the image data, then the whole resource.
std::string jpeg_head(const jpeg_fields& fields);
std::string jpeg_resource(const jpeg_fields& fields);

struct text_fields {
    resource_id id{0x05, 0x00, 0x1C};
    std::uint8_t text_type = 0;
    std::string short_text;
    std::string long_text;
    std::string trailer;                       // bytes after the long text, which are not read
    std::optional<std::uint32_t> long_length;  // declared L2, when not the real one
    std::uint16_t age_length_decoy = 0x7777;   // bytes 79 and 80, ignored by TEXT
    std::uint8_t filler = default_filler;
};

// Everything before the long text, then the whole resource.
std::string text_head(const text_fields& fields);
std::string text_resource(const text_fields& fields);

// Bytes from a seeded generator, the same every time: `prefix`, then
// letters from 'a' on (`letters` of them). With repeats, every fifth step
// (about) copies 17 bytes from 40 back instead, so deflate finds matches
// and makes blocks of several kinds.
struct byte_recipe {
    unsigned seed;
    unsigned letters;
    std::string_view prefix = {};
    bool repeats = false;
};
std::string seeded_bytes(std::size_t size, const byte_recipe& recipe);

// Picture-like bytes: the JPEG start marker, then seeded letters.
inline std::string seeded_picture(std::size_t size, unsigned seed, unsigned letters = 7) {
    return seeded_bytes(size, {seed, letters, "\xFF\xD8"});
}

// Prose of random words (seeded, so the same every time), as a TEXT
// resource's long text is: deflate gives it dynamic blocks of literals
// and short matches.
std::string prose(std::size_t size, unsigned seed);

void append_u16le(std::string& out, std::uint16_t value);
void append_u32le(std::string& out, std::uint32_t value);

// "05001c" -> {0x05, 0x00, 0x1C}; nothing when not six hex digits.
std::optional<resource_id> parse_resource_id(std::string_view hex);

}  // namespace tarnel::build
