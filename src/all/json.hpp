// Fields as scripts read them: JSON strings for the JSON Lines, and the
// escaped fields of the tab-separated listing and of the failure lines.
#pragma once

#include <string>
#include <string_view>

namespace tarnel {

// bytes as a JSON string, quotes included. Valid UTF-8 stays as it is,
// with '"' and '\' escaped and, as "\uXXXX", each character that could
// steer a terminal (controls, C1 controls, bidirectional overrides and
// isolates). Each byte that is not part of valid UTF-8 becomes "\udcXX",
// XX its value in lowercase hex: a lone low surrogate, which no valid
// text holds, so the bytes can be told back exactly.
std::string json_string(std::string_view bytes);

// bytes as one field of a tab-separated line, which can then hold no tab or
// line end of its own: a tab, line feed and carriage return become "\t",
// "\n" and "\r", a backslash "\\", and each byte of a character that could
// steer a terminal (as json_string escapes them) or that is not part of
// valid UTF-8 becomes "\xHH" (uppercase hex). Everything else stays as it
// is, so the field is valid UTF-8 and its bytes can be told back exactly.
std::string listing_field(std::string_view bytes);

}  // namespace tarnel
