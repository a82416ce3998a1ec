// The character sets a resource's names can be decoded from (--name-charset),
// as tables made by scripts/charset_tables.py and checked in beside it, so
// that every platform reads a name from the same bytes to the same text.
//
// A table, for the bytes of a name:
//   0x00-0x7F                 ASCII, in every charset here;
//   b in 0x80-0xFF alone      high[b - 0x80], 0 where it stands for nothing alone;
//   a pair (lead, trail)      where leads[lead - 0x80] = k > 0 and
//                             first_trail <= trail < first_trail + trail_count:
//                             pairs[(k - 1) * trail_count + trail - first_trail], 0: undefined.
// A single-byte charset has no leads (nullptr). Every character is in the BMP.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tarnel::charset_tables {

struct charset_table {
    std::string_view name;     // as --help lists it: "CP1252"
    std::string_view aliases;  // its other names, separated by spaces: "SHIFT_JIS WINDOWS-31J"
    const std::uint16_t* high;
    const std::uint8_t* leads;
    const std::uint16_t* pairs;
    std::uint8_t first_trail;
    unsigned trail_count;
};

// Every table, in the order --help lists them.
std::span<const charset_table> all();

}  // namespace tarnel::charset_tables
