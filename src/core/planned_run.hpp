// The run of one input in two steps, for a front-end that must know the
// name of every output before it writes any (so that no output of a run
// replaces another of the same run, whatever the timing):
//   1. plan_input expands the input into a space of the caller's (a
//      private file in the output folder, kept for many inputs: nothing is
//      ever written beside the input) and reads what the run would write;
//   2. extract_planned writes it from there, as extract_one would.
// -x is planned from its name alone; its product is made in step 2.
#pragma once

#include <string>

#include "core/extract_one.hpp"
#include "events.hpp"
#include "extract/plan.hpp"
#include "files/new_file.hpp"

namespace tarnel {

struct input_plan {
    // For -x, kind stays unrecognised and only bytes (when counted) is set.
    resource_plan resource;
    std::string output;     // the output's path; "" when nothing is written
    extract_result result;  // what went wrong so far: open, damage, read
};

// With count_product, -x expands the input too, to count its bytes.
input_plan plan_input(const extract_request& request, new_file& space, bool count_product);

// Whether the plan leads to an output that the run writes (and so claims
// its name): planned whole, not already failed.
bool plan_writes(const input_plan& plan);

// Step 2: the extraction from the space that plan_input filled.
extract_result extract_planned(const extract_request& request, new_file& space, const input_plan& plan,
                               reporter& report);

}  // namespace tarnel
