// What the benchmarks share: a command timed as a whole process, and the
// statistics of the rounds.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tarnel::bench {

struct measurement {
    double seconds;      // wall clock
    double cpu_seconds;  // user + system time of the process
    long peak_rss_kib;
};

// Runs argv with the working directory dir and stdout sent to out_path
// (or /dev/null); returns the wall time and peak RSS. A command that fails
// ends the benchmark. Dirty pages left by the previous command would be
// written back while this one runs, and a writer may be throttled for them:
// with start_clean, sync() first.
measurement run(const std::vector<std::string>& args, const std::filesystem::path& dir,
                const std::string& out_path, bool start_clean = true);

double minimum(const std::vector<double>& values);
double maximum(const std::vector<double>& values);
double median(std::vector<double> values);

// The machine's load, as /proc/loadavg tells it ("unknown" where there is none).
std::string load_average();

// The program's full path, looked up in PATH once (as a shell remembers
// it), or "" when it is not there: each run then starts it directly, as it
// starts the tool, and no run pays for the search.
std::string path_of(const char* program);

}  // namespace tarnel::bench
