// The command-line driver: banner, switch parsing, usage text, and the run
// of one request from expansion to exit status.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "console.hpp"
#include "files/made_file.hpp"
#include "tarnel_config.hpp"

namespace tarnel {

// The request that the switch selects. The numbers are part of the tool's
// vocabulary (they are what the switch letters have always mapped to).
enum class extract_mode : int {
    jpeg_only = 1,    // -j
    any = 2,          // -e
    text_only = 3,    // -t
    expand_only = 4,  // -x
};

inline constexpr std::string_view version = TARNEL_VERSION;

// Exit statuses: the whole vocabulary the tool answers with.
inline constexpr int status_done = 0;     // done, or skipped
inline constexpr int status_usage = 1;    // usage text shown
inline constexpr int status_failed = -1;  // a file could not be opened, read or written

void print_banner(std::ostream& out);

// Writes the usage text and returns the usage status (1).
int print_usage(std::ostream& out);

// Reads the switch from argv[1]; no value means "show the usage text".
// Only the first two characters of the switch are looked at, and the input
// name must follow it, so fewer than three elements also mean usage.
std::optional<extract_mode> parse_switch(int argc, const char* const* argv);

// The whole program: banner, switch, expansion, dispatch. Returns the exit
// status (0, 1 or -1). The data path of one run:
//   1. the input is read once, front to back, in blocks (expand.cpp);
//   2. each block is inflated (src/gzip/) straight into an output block;
//   3. the output blocks go to the temp file (a made_file, src/files/);
//   4. the dispatch reads the header back through the temp file's own
//      descriptor, and an extractor copies the picture or texts from it to
//      its output with the kernel's file-to-file copy (resource_reader);
//   5. the output is renamed over its final name once whole (made_file).
int run(int argc, const char* const* argv, const console& io);

// In a build with ISA-L, a regular file smaller than this is inflated by
// zlib first. Measured (bench/README.md, "Engine cut-off"): from 32 KiB of
// compressed text on, ISA-L's faster inflate outweighs its start (0.15 ms
// saved at 32 KiB, 0.9 ms at 128 KiB); below, zlib is as fast or faster. On
// stored data (pictures deflate cannot shrink) ISA-L's start costs 0.05 to
// 0.1 ms at every size up to 128 KiB, which the gain on text outweighs.
inline constexpr std::int64_t isal_worth_from = 32 * 1024;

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
