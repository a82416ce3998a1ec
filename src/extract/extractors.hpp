// The two extractors. Each reads the temp file through the reader and the
// header the dispatch read, writes its output file in the working directory
// and returns done (written, or skipped as unsupported) or failed (the
// output could not be created or written, or the resource ends early;
// reported).
#pragma once

#include <string>
#include <vector>

#include "console.hpp"
#include "files/made_file.hpp"
#include "resource/header.hpp"
#include "resource/resource_reader.hpp"

namespace tarnel {

// What an extractor may do to the files already in the working directory.
struct output_rules {
    // Files that must survive the run (the input and the temp file): an
    // output name that leads to one of them is refused.
    std::vector<std::string> keep_intact;
    // Whether the output replaces an older file of its name. Not after a
    // damaged expansion: a part of a picture is worth having only where
    // there was nothing.
    existing_file existing = existing_file::replace;
};

stage_result extract_jpeg_resource(resource_reader& reader, const resource_header& header, const console& io,
                                   const output_rules& rules = {});

stage_result extract_text_resource(resource_reader& reader, const resource_header& header, const console& io,
                                   const output_rules& rules = {});

}  // namespace tarnel
