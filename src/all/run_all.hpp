// tarnel_extract_all: the command line, the walk, the job, and what the
// user sees: a progress line on a terminal, a line for each input when
// asked, the summary, the failures. Only run_all() gives the exit status.
#pragma once

#include <string>
#include <vector>

#include "console.hpp"

namespace tarnel {

inline constexpr int all_status_done = 0;    // every input extracted or skipped
inline constexpr int all_status_failed = 1;  // any input failed
inline constexpr int all_status_usage = 2;   // a usage error, apart from failed inputs
inline constexpr int all_status_interrupted = 130;
// Standard output's reader went away (where SIGPIPE does not end the
// process first): as a process that SIGPIPE ends, to a shell.
inline constexpr int all_status_reader_gone = 141;

// What the front-end takes from the system, so that tests can hand in
// their own.
struct all_environment {
    unsigned processors = 1;
    bool (*stop_requested)() = nullptr;  // asked between inputs and folders; null: never
    int stop_wake_fd = -1;               // readable once a stop is asked for; -1: none
    bool expand_wildcards = false;       // cmd leaves them to the program
};

int run_all(const std::vector<std::string>& arguments, const console& io, const all_environment& environment);

}  // namespace tarnel
