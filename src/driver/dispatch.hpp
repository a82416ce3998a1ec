// The dispatch: the header of the expanded data decides which extractor runs.
#pragma once

#include <string>

#include "console.hpp"
#include "driver/command_line.hpp"
#include "files/made_file.hpp"

namespace tarnel {

// Reads the header from the temp file and hands the reader to the extractor
// that the datatype and the mode call for; deletes the temp file at the end.
// The input name is passed on so an extractor never overwrites the input;
// `existing` says whether the output may replace an older file.
stage_result dispatch_resource(extract_mode mode, made_file& temp, const std::string& input_name,
                               existing_file existing, const console& io);

}  // namespace tarnel
