// The steps both extractors take with their output and with data that ends
// early, each told to the reporter and kept in the result.
#pragma once

#include <string>

#include "extract/extractors.hpp"

namespace tarnel {

// Tells the reporter of a file of ours that could not be removed.
void report_removal(reporter& report, const std::string& name, int error_number);

// The data stopped before `part` was complete: a read error ("the expanded
// data could not be read") or the end of the data. Returns false, for the
// extractor to return.
bool stopped_inside(const extraction& run, const resource_reader& reader, resource_part part);

// An output in the making. Until finish() it is under a scratch name, which
// goes when this does, also on every early return.
class output_in_progress {
public:
    explicit output_in_progress(const extraction& run) : run_(run) {}
    ~output_in_progress();
    output_in_progress(const output_in_progress&) = delete;
    output_in_progress& operator=(const output_in_progress&) = delete;

    // Makes the scratch file of the output named name.
    bool open(const std::string& name);
    new_file& data() { return output_.data(); }
    // Gives the output its name, as the run's policy says.
    bool finish();

private:
    const extraction& run_;
    staged_output output_;
};

}  // namespace tarnel
