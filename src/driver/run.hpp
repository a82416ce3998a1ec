// tarnel_extract as a call: the command line in, the exit status out.
#pragma once

#include <string>
#include <vector>

#include "console.hpp"

namespace tarnel {

// The banner, the switch (or the usage text), then the run of the one input
// (core/extract_one.hpp) with each of its events written at once to the
// console. Returns the exit status (0, 1 or -1); nothing else turns a run's
// result into one.
int run(const std::vector<std::string>& arguments, const console& io);

}  // namespace tarnel
