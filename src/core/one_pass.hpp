// The folder tool's run of one input, in one pass: the input is read once,
// front to back, and inflated straight into its output in the output folder.
//
//   1. The first bytes of the expanded data are held in memory until the
//      plan of what the input writes can be read from them (extract/plan.hpp:
//      at most longest_prefix bytes), or until the data ends.
//   2. The plan's output name is handed to the caller's name_claim, which
//      says whether this input may write it (the folder job's collision
//      rule); it may wait for other inputs there.
//   3. If it may, the output is staged (unnamed where the system allows),
//      its head and the held bytes go in, and then every further block of
//      the expansion, cut to the output's data range, as it is inflated.
//      If it may not, the expansion stops there.
//   4. At the end of the data the output is committed, as the input's
//      state says: a damaged input's output never replaces an older file,
//      a resource that ends early writes nothing.
// A listing runs the same steps with nothing staged: every byte inflated is
// only counted. -x's product is made as tarnel_extract makes it, from the
// one open input.
#pragma once

#include <cstddef>
#include <string>

#include "core/expand.hpp"
#include "core/extract_one.hpp"
#include "events.hpp"
#include "extract/plan.hpp"

namespace tarnel {

inline constexpr std::size_t no_input = static_cast<std::size_t>(-1);

// What an input writes, once known.
struct input_plan {
    // For -x, kind stays unrecognised and only bytes (when counted) is set.
    resource_plan resource;
    std::string output;     // the output's path; "" when nothing is written
    extract_result result;  // what went wrong: open, damage, read, write
};

// Whether the plan leads to an output that the run writes (and so keeps its
// name): planned whole, not failed but for damage.
bool plan_writes(const input_plan& plan);

// The answer to an input's claim of its output name.
struct claim_verdict {
    std::size_t taken_by = no_input;  // the earlier input that keeps it
    bool stopped = false;             // the run is stopping: go no further
};

// Asked once an input's output name is known ("" when it writes none):
// whether it may write it.
class name_claim {
public:
    virtual claim_verdict claim(const std::string& output) = 0;

protected:
    ~name_claim() = default;
};

struct pass_request {
    extract_request request;  // the input, the mode, the output folder
    bool list_only = false;   // stage nothing: read, check and count
    bool walked = false;      // found in a folder: must be a regular file
};

struct pass_outcome {
    input_plan plan;
    std::size_t taken_by = no_input;
    bool interrupted = false;  // a stop ended it: it counts as not done
};

// A worker's memory between inputs: the output folder it made last.
struct pass_worker {
    std::string made_folder;
};

pass_outcome run_pass(const pass_request& request, name_claim& claim, const read_watch& watch,
                      pass_worker& worker);

// Makes the folder and its parents where missing: 0 or the errno.
int make_folders(const std::string& folder);

}  // namespace tarnel
