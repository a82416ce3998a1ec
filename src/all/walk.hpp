// The inputs of a run over folders: the PATHs given, and the matching
// regular files found under the folders among them.
#pragma once

#include <atomic>
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "folder/folder_job.hpp"

namespace tarnel {

struct walk_options {
    std::vector<std::string> patterns;  // a walked file's name matches one of them
    // --exclude: what the walk leaves out. A pattern without '/' is matched
    // against the name of every file and folder met, at any depth (a folder
    // that matches is not entered); one with a '/' inside against the path
    // below the PATH, '/' between its parts (for a listed name, the name as
    // listed, and below a listed folder, that name and the path below it);
    // one that ends in '/' against folders alone. A file given by name meets
    // the patterns without '/' alone; a folder given by name is walked.
    std::vector<std::string> excludes;
    std::string output_root;  // "" or a folder ending in a separator
    bool tree = false;        // mirror each input's folder under output_root
    // The PATHs come from --files0-from: with tree, each is mirrored as it
    // is listed (without its root, "." parts dropped), and one with a ".."
    // part is refused, as it would lead out of output_root.
    bool listed = false;
    // Asked before each folder is read: true ends the walk there.
    bool (*stopping)() = nullptr;
    // Counts the inputs found so far, for a progress line; may be null.
    std::atomic<std::size_t>* found = nullptr;
};

struct walk_problem {
    std::string path;  // a folder that could not be read
    int error_number = 0;
};

struct walk_result {
    walk_result() = default;
    // Moved, never copied: the inputs' output_dir look into output_folders,
    // whose strings stay where they are when the result moves.
    walk_result(walk_result&&) = default;
    walk_result& operator=(walk_result&&) = default;
    walk_result(const walk_result&) = delete;
    walk_result& operator=(const walk_result&) = delete;

    std::vector<job_input> inputs;  // bytewise by path, each path once
    std::vector<walk_problem> problems;
    bool stopped = false;  // stopping() ended the walk: inputs holds what was found
    // Each output folder once, however many inputs go there.
    std::set<std::string, std::less<>> output_folders;
    std::string_view output_folder(std::string folder) {
        return *output_folders.insert(std::move(folder)).first;
    }
};

// A PATH that is a folder (a link to one given by name is followed) is
// walked: its regular files whose names match are taken, its folders
// walked in turn, links to folders never followed, and the tool's own
// scratch, aside and temp files passed over. Any other PATH is taken as an
// input, whatever its name unless it matches an exclude; one that does not
// exist fails when opened.
walk_result find_inputs(const std::vector<std::string>& paths, const walk_options& options);

// cmd hands wildcards to the program: an argument with '*' or '?' that
// names nothing becomes the names in its folder that it matches, letters
// of any case, in bytewise order; one that matches nothing stays as typed.
std::vector<std::string> expand_wildcards(const std::vector<std::string>& arguments);

}  // namespace tarnel
