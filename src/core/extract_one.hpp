// The run of one input: expansion, dispatch, extraction. It tells each
// event to the reporter as it happens and returns what it did; it writes
// nothing to a console and keeps no state outside the call (the interrupt
// clean-up's registry aside), so several may run at once on different
// threads, each with its own reporter.
//
// The data path of one run:
//   1. the input is read once, front to back, in blocks (expand.cpp);
//   2. each block is inflated (src/gzip/) straight into an output block;
//   3. the output blocks go to the temp file (a temp_file, src/files/),
//      which counts them;
//   4. the dispatch reads the header back through the temp file's own
//      descriptor (a resource_reader that knows that count), and an
//      extractor copies the picture or texts from it to its output
//      (a staged_output) with the kernel's file-to-file copy;
//   5. the output is given its final name once whole.
#pragma once

#include <string>

#include "events.hpp"
#include "gzip/gunzip.hpp"

namespace tarnel {

struct extract_request {
    std::string input;  // the input's name, as the tool's text
    extract_mode mode = extract_mode::any;
    // Where the outputs go: "" for the working directory, else a folder
    // ending in a separator. -x's product goes there too; by default it is
    // "<input>.temp", beside the input.
    std::string output_dir;
    // Threads the expansion may write on beside its own; none: its own.
    spare_threads* writers = nullptr;
};

extract_result extract_one(const extract_request& request, reporter& report);

// -x's product: "<input>.temp", or "<output_dir><input's file name>.temp".
std::string product_name_for(const extract_request& request);

// -x: expands the input into its product, made whole under a scratch name
// and named at the end. The result is the run's.
void expand_to_product(const extract_request& request, reporter& report, extract_result& result);

}  // namespace tarnel
