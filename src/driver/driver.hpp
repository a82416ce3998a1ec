// The command-line driver: banner, switch parsing, usage text, and the run
// of one request from expansion to exit status.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "console.hpp"
#include "driver/inflate_engine.hpp"
#include "extract/output_file.hpp"

namespace tarnel {

// The request that the switch selects. The numbers are part of the tool's
// vocabulary (they are what the switch letters have always mapped to).
enum class extract_mode : int {
    jpeg_only = 1,    // -j
    any = 2,          // -e
    text_only = 3,    // -t
    expand_only = 4,  // -x
};

// The version comes from the build (the CMake project version), so the
// banner, the man page and the packages cannot disagree.
inline constexpr std::string_view version = TARNEL_VERSION;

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

// How a stage ended; run() alone turns it into the exit status.
enum class stage_result {
    done,     // finished, or skipped as the switch or the data asks
    damaged,  // the input could not be expanded whole; the run goes on with
              // what was, and ends as a failure
    failed,   // reported, and the run ends as a failure
};

std::string temp_name_for(const std::string& input_name);

// The folder part of a name as typed, with its last separator ("" for none).
std::string folder_of(const std::string& name);

// Expands the input into temp, "<input>.temp". The temp file stays open in
// `temp` for the dispatch; when it is to be kept (-x), it appears under its
// name only at temp.commit().
stage_result expand_to_temp(const std::string& input_name, bool keep, made_file& temp, const console& io);

// Reads the datatype from the temp file and hands the stream to the
// extractor that the mode allows; deletes the temp file at the end. The
// input name is passed on so an extractor never overwrites the input.
stage_result dispatch_resource(extract_mode mode, made_file& temp, const std::string& input_name,
                               const console& io);

}  // namespace tarnel
