// The command-line driver: banner, switch parsing, usage text, and the run
// of one request from expansion to exit status.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "console.hpp"

namespace tarnel {

// The request that the switch selects. The numbers are part of the tool's
// vocabulary (they are what the switch letters have always mapped to).
enum class extract_mode : int {
    jpeg_only = 1,    // -j
    any = 2,          // -e
    text_only = 3,    // -t
    expand_only = 4,  // -x
};

inline constexpr int version_major = 1;
inline constexpr int version_minor = 1;

void print_banner(std::ostream& out);

// Writes the usage text and returns the usage status (1).
int print_usage(std::ostream& out);

// Reads the switch from argv[1]; no value means "show the usage text".
// Only the first two characters of the switch are looked at, and the input
// name must follow it, so fewer than three elements also mean usage.
std::optional<extract_mode> parse_switch(int argc, const char* const* argv);

// The whole program: banner, switch, expansion, dispatch. Returns the exit
// status (0, 1 or -1).
int run(int argc, const char* const* argv, const console& io);

// Expansion of the input into "<input>.temp" and the datatype dispatch.
struct expansion {
    bool proceed;  // dispatch_resource should run next
    int status;    // the status so far; final when !proceed
};

std::string temp_name_for(const std::string& input_name);

expansion expand_to_temp(extract_mode mode, const std::string& input_name, const console& io);

// Reopens the temp file, reads the datatype and hands the stream to the
// extractor that the mode allows; closes and deletes the temp file at the end.
// The input name is passed on so an extractor never overwrites the input.
int dispatch_resource(extract_mode mode, const std::string& temp_name, const std::string& input_name,
                      const console& io);

}  // namespace tarnel
