// Creating, finishing and discarding the files the tool writes: the temp
// file and the extractors' outputs.
#pragma once

#include <fstream>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "console.hpp"

namespace tarnel {

// Opens name for writing, binary and truncating. Refuses, without touching
// it, a name that leads to one of the files in keep_intact: a resource whose
// output name happens to equal the input's would otherwise destroy the file
// it came from.
// On failure reports "Unable to open <name> for writing!  Aborting...".
bool open_output(std::ofstream& out, const std::string& name, const std::vector<std::string>& keep_intact,
                 const console& io);

// Closes out and checks that every byte reached the file. On failure reports
// "Unable to write <name> (<reason>)!  Aborting..." and removes the
// incomplete file.
bool finish_output(std::ofstream& out, const std::string& name, const console& io);

// Reports input that stopped before <what> was complete (see
// report_incomplete), then closes out and removes the file, which holds an
// incomplete extraction. Returns the failure status, for the caller to return.
int abandon_output(std::ofstream& out, const std::string& name, const console& io, const std::istream& stream,
                   std::string_view what);

// Deletes a file the tool made. A file that stays (on Windows another
// program, a virus scanner say, may hold it open) is reported as
// "Unable to delete <name> (<reason>)!"; the caller's status is unchanged.
void remove_made_file(const std::string& name, const console& io);

// Reports input that stopped before <what> was complete: a read error as
// "Unable to read the expanded data!  Aborting...", the end of the data as
// "Incomplete resource: it ends inside the <what>!  Aborting...".
void report_incomplete(const console& io, const std::istream& stream, std::string_view what);

}  // namespace tarnel
