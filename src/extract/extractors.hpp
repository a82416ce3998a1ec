// The two extractors. Each borrows the open temp-file stream, writes its
// output file in the working directory and returns done (written, or
// skipped as unsupported) or failed (the output could not be created or
// written, or the resource ends early; reported). The input stream is left
// open for the caller.
//
// keep_intact names files that must survive the run (the input and the temp
// file): an output name that leads to one of them is refused rather than
// overwriting it.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "console.hpp"

namespace tarnel {

// Expects the stream just after the datatype byte (offset 39).
stage_result extract_jpeg_resource(std::istream& stream, const console& io,
                                   const std::vector<std::string>& keep_intact = {});

// Positions itself absolutely; the stream may stand anywhere.
stage_result extract_text_resource(std::istream& stream, const console& io,
                                   const std::vector<std::string>& keep_intact = {});

}  // namespace tarnel
