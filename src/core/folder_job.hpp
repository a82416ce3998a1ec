// Many inputs in one process: workers take the inputs in order, plan each
// (planned_run.hpp), and extract it once every earlier input has said which
// output it writes. So each output name goes to the input that comes first
// in the list, and the outcome never depends on the number of workers or on
// timing: the same inputs always give the same files and the same outcomes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/planned_run.hpp"

namespace tarnel {

struct job_input {
    std::string path;
    // Where its outputs go: "" for the working directory, else a folder
    // ending in a separator, made (with its parents) if missing.
    std::string output_dir;
    std::uint64_t size = 0;  // the input's size, for the progress
};

struct job_options {
    extract_mode mode = extract_mode::any;
    bool list_only = false;  // plan every input (counting -x's bytes), write nothing
    unsigned workers = 1;
    // Where each worker keeps the expanded data (files/expansion_space.hpp):
    // "" for the working directory, else a folder ending in a separator.
    std::string space_folder;
};

inline constexpr std::size_t no_input = static_cast<std::size_t>(-1);

struct input_outcome {
    std::size_t index = 0;
    input_plan plan;
    extract_result result;
    // The earlier input that keeps the output's name; this one wrote nothing.
    std::size_t taken_by = no_input;

    bool failed() const { return taken_by != no_input || !result.succeeded(); }
};

// Told each outcome as it is known, on the worker's thread, one call at a
// time; asked between inputs whether to go on.
class job_observer {
public:
    virtual void finished(const input_outcome& outcome) = 0;
    virtual bool stopping() = 0;

protected:
    ~job_observer() = default;
};

struct job_status {
    std::size_t started = 0;  // inputs begun (all, unless stopped)
    // A worker could not make its space: nothing was done by it.
    int space_error = 0;
};

// Runs the inputs, which must be in the order that decides who keeps a
// name (bytewise by path, for the folder tool).
job_status run_job(const std::vector<job_input>& inputs, const job_options& options, job_observer& observer);

// Makes the folder and its parents where missing: 0 or the errno.
int make_folders(const std::string& folder);

}  // namespace tarnel
