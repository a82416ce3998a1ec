// The two extractors. Each reads the temp file through the reader and the
// header the dispatch read, writes its output file in the working directory,
// tells the reporter as it goes, and returns true (written, or skipped as
// unsupported) or false (the output could not be made or written, or the
// resource ends early; told, and kept in the result).
#pragma once

#include "events.hpp"
#include "files/staged_output.hpp"
#include "resource/header.hpp"
#include "resource/resource_reader.hpp"

namespace tarnel {

// What one extraction reports to, records in, and may do to older files.
struct extraction {
    reporter& report;
    extract_result& result;
    const output_policy& policy;
};

bool extract_jpeg_resource(resource_reader& reader, const resource_header& header, const extraction& run);

bool extract_text_resource(resource_reader& reader, const resource_header& header, const extraction& run);

}  // namespace tarnel
