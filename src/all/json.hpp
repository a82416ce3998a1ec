// JSON strings for the listing's JSON Lines.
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

}  // namespace tarnel
