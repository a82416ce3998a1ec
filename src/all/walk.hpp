// The inputs of a run over folders: the PATHs given, and the matching
// regular files found under the folders among them.
#pragma once

#include <string>
#include <vector>

#include "core/folder_job.hpp"

namespace tarnel {

struct walk_options {
    std::vector<std::string> patterns;  // a file's name matches one of them
    std::string output_root;            // "" or a folder ending in a separator
    bool tree = false;                  // mirror each input's folder under output_root
};

struct walk_problem {
    std::string path;  // a folder that could not be read
    int error_number = 0;
};

struct walk_result {
    std::vector<job_input> inputs;  // bytewise by path, each path once
    std::vector<walk_problem> problems;
};

// A PATH that is a folder (a link to one given by name is followed) is
// walked: its regular files whose names match are taken, its folders
// walked in turn, links to folders never followed, and the tool's own
// scratch, aside and temp files passed over. Any other PATH is taken as an
// input, whatever its name; one that does not exist fails when opened.
walk_result find_inputs(const std::vector<std::string>& paths, const walk_options& options);

// cmd hands wildcards to the program: an argument with '*' or '?' that
// names nothing becomes the names in its folder that it matches, letters
// of any case, in bytewise order; one that matches nothing stays as typed.
std::vector<std::string> expand_wildcards(const std::vector<std::string>& arguments);

}  // namespace tarnel
