// Layout of the expanded data of a Tarnel file. All integers are unsigned
// little-endian; a string is a length field followed by that many bytes,
// without terminator or character-set conversion.
//
// Common header:
//   0   36  (not interpreted)
//   36   1  text_type   (TEXT resources only: 0 is the supported kind)
//   37   1  (not interpreted)
//   38   1  datatype    0x19 JPEG, 0x1A TEXT, anything else unrecognised
//   39  12  (not interpreted)
//   51   3  resource_id (rendered as the resource id string)
//   54  ... body
//
// JPEG body (A = Age-name length, N = image-name length):
//   54      25  (not interpreted)
//   79       2  A
//   81       A  age_name
//   81+A    40  (not interpreted)
//   121+A    2  N
//   123+A    N  image_name
//   123+A+N 26  (not interpreted)
//   149+A+N ... image_data, to the end of the data
//
// TEXT body (L1, L2 = text lengths); there is no Age name, so L1 stands at a
// fixed offset whatever bytes 79 and 80 hold:
//   54      67  (not interpreted)
//   121      2  L1
//   123     L1  short_text
//   123+L1  18  (not interpreted)
//   141+L1   4  L2
//   145+L1  L2  long_text
//   145+L1+L2 ... (not read)
#pragma once

#include <cstdint>

namespace tarnel {

enum class resource_datatype : std::uint8_t {
    jpeg_resource = 0x19,
    text_resource = 0x1A,
};

namespace layout {

// The common header.
inline constexpr std::uint64_t text_type_offset = 36;
inline constexpr std::uint64_t datatype_offset = 38;
inline constexpr std::uint64_t resource_id_offset = 51;

// The JPEG body: the Age name's length at a fixed offset, then runs of bytes
// that are not interpreted between the fields.
inline constexpr std::uint64_t age_length_offset = 79;
inline constexpr std::uint64_t gap_after_age_name = 40;    // 81+A -> 121+A
inline constexpr std::uint64_t gap_after_image_name = 26;  // 123+A+N -> 149+A+N

// The TEXT body: the short text's length at a fixed offset.
inline constexpr std::uint64_t short_length_offset = 121;
inline constexpr std::uint64_t gap_after_short_text = 18;  // 123+L1 -> 141+L1

inline constexpr std::uint8_t supported_text_type = 0;

}  // namespace layout
}  // namespace tarnel
