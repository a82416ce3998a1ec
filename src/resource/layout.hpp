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

inline constexpr std::uint64_t text_type_offset = 36;
inline constexpr std::uint64_t datatype_offset = 38;
inline constexpr std::uint64_t resource_id_offset = 51;
inline constexpr std::uint64_t body_offset = 54;

// The dispatch passes over the start in two steps, 35 then 3 bytes, and
// leaves the stream just after the datatype byte.
inline constexpr std::uint64_t header_skip_first = 35;
inline constexpr std::uint64_t header_skip_second = 3;

// JPEG extractor, relative skips from just after the datatype (offset 39).
inline constexpr std::uint64_t jpeg_skip_to_id = 12;           // 39 -> 51
inline constexpr std::uint64_t jpeg_skip_to_age_length = 25;   // 54 -> 79
inline constexpr std::uint64_t jpeg_skip_to_name_length = 40;  // after the Age name
inline constexpr std::uint64_t jpeg_skip_to_image_data = 26;   // after the image name

// TEXT extractor: an absolute step back to text_type, then relative skips.
inline constexpr std::uint64_t text_skip_to_id = 14;            // 37 -> 51
inline constexpr std::uint64_t text_skip_to_short_length = 67;  // 54 -> 121
inline constexpr std::uint64_t text_skip_to_long_length = 18;   // after the short text

inline constexpr std::uint8_t supported_text_type = 0;

}  // namespace layout
}  // namespace tarnel
