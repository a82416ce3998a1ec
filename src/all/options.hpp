// The command line of tarnel_extract_all, GNU style: short options that may
// be grouped (-ev), long ones that may be shortened while unambiguous, an
// option's value joined (-C out, -Cout, --output-dir=out, --output-dir out),
// "--" before PATHs that start with '-'.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "events.hpp"
#include "folder/folder_job.hpp"
#include "platform/interrupts.hpp"

namespace tarnel {

enum class verbosity { quiet, normal, verbose };

struct all_options {
    extract_mode mode = extract_mode::any;
    std::vector<std::string> paths;
    std::vector<std::string> patterns;  // empty: the default, ".tarnel" names in any case
    std::vector<std::string> excludes;  // names matching one are not taken
    // --files0-from: the list the PATHs are read from, "-" for standard input.
    std::optional<std::string> names_list;
    std::string output_dir;  // as given; "" for the working directory
    bool tree = false;
    unsigned jobs = 0;  // 0: the processors available
    bool list = false;
    bool json = false;  // JSON Lines: of the listing with list, else a report of the run
    verbosity level = verbosity::normal;
    existing_choice existing = existing_choice::keep;  // the last of -f, -n, --rename
    bool partial = true;                               // --no-partial: false
    bool html = false;                                 // --html: a page of the run in the output folder
    const charset_table* name_charset = nullptr;       // --name-charset: what names not UTF-8 are in
    bool checksum = false;                             // -c: outputs judged by their bytes, not records
    bool help = false;
    bool version = false;
};

struct parsed_command_line {
    all_options options;
    std::string error;  // what was wrong, for the usage message; "" when fine
};

// arguments[0] is the program's name.
parsed_command_line parse_all_options(const std::vector<std::string>& arguments);

}  // namespace tarnel
