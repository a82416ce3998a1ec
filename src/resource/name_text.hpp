// A resource's names (the Age name, the image name) are bytes, written in
// whatever the resource's maker used: UTF-8 in newer resources, a code page
// in older ones. The folder tool reads each name as text so:
//   1. bytes that are valid UTF-8 are UTF-8, on every platform;
//   2. else, with a charset asked for (--name-charset), the bytes decoded
//      from its table (charset_tables.hpp), where it defines every one;
//   3. else as the platform takes resource bytes (system.hpp): as they are,
//      or on Windows through the ANSI code page; asked-for-but-undefined
//      is said (undecoded).
// The text is made safe as a file name only after this: a pair of CP932
// bytes may end in 0x5C, which is no backslash there.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "resource/charset_tables.hpp"

namespace tarnel {

using charset_table = charset_tables::charset_table;

// The table of a charset's name or alias, in any case; nullptr if none.
const charset_table* charset_named(std::string_view name);

bool is_utf8(std::string_view bytes);

// The bytes as UTF-8 through the table; none where a byte or pair is
// undefined there, or a name ends inside a pair.
std::optional<std::string> decoded_name(std::string_view bytes, const charset_table& charset);

struct name_text {
    std::string text;
    bool undecoded = false;  // a charset was asked for and does not define these bytes
};
name_text read_name(std::string_view bytes, const charset_table* charset);

}  // namespace tarnel
