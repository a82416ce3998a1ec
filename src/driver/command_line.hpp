// The command line: the banner, the usage text and the switch.
#pragma once

#include <optional>
#include <ostream>
#include <string_view>

#include "tarnel_config.hpp"

namespace tarnel {

// The request that the switch selects, numbered 1 to 4 in the order of the
// switch letters j, e, t, x. Nothing depends on the numbers; a mode that no
// switch selected never exists (parse_switch yields none).
enum class extract_mode : int {
    jpeg_only = 1,    // -j
    any = 2,          // -e
    text_only = 3,    // -t
    expand_only = 4,  // -x
};

inline constexpr std::string_view version = TARNEL_VERSION;

// Exit statuses: the whole vocabulary the tool answers with.
inline constexpr int status_done = 0;   // done, or skipped
inline constexpr int status_usage = 1;  // usage text shown
inline constexpr int status_failed =
    -1;  // a file could not be opened, read or written, or the input is damaged

void print_banner(std::ostream& out);

// Writes the usage text and returns the usage status (1).
int print_usage(std::ostream& out);

// Reads the switch from argv[1]; no value means "show the usage text".
// Only the first two characters of the switch are looked at, and the input
// name must follow it, so fewer than three elements also mean usage.
std::optional<extract_mode> parse_switch(int argc, const char* const* argv);

}  // namespace tarnel
