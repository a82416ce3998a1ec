// The dispatch: the header of the expanded data decides which extractor runs.
#pragma once

#include "events.hpp"
#include "extract/extractors.hpp"
#include "files/new_file.hpp"

namespace tarnel {

// Reads the header from the expanded data (the temp file), through the
// descriptor it was written through, and hands the reader to the extractor that the datatype
// and the mode call for. False when the run failed (told).
bool dispatch_resource(extract_mode mode, new_file& expanded, const extraction& run);

}  // namespace tarnel
