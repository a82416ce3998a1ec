// tarnel_extract's command line: the switch and the exit statuses.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "events.hpp"
#include "tarnel_config.hpp"

namespace tarnel {

inline constexpr std::string_view version = TARNEL_VERSION;

// Exit statuses: the whole vocabulary the tool answers with.
inline constexpr int status_done = 0;   // done, or skipped
inline constexpr int status_usage = 1;  // usage text shown
inline constexpr int status_failed =
    -1;  // a file could not be opened, read or written, or the input is damaged

// Reads the switch from the first argument after the program's name; no
// value means "show the usage text". Only the first two characters of the
// switch are looked at, and the input name must follow it, so fewer than
// three elements also mean usage.
std::optional<extract_mode> parse_switch(const std::vector<std::string>& arguments);

}  // namespace tarnel
