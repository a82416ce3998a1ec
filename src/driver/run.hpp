// The run of one request, from the command line to the exit status.
#pragma once

#include "console.hpp"

namespace tarnel {

// The whole program: banner, switch, expansion, dispatch. Returns the exit
// status (0, 1 or -1). The data path of one run:
//   1. the input is read once, front to back, in blocks (expand.cpp);
//   2. each block is inflated (src/gzip/) straight into an output block;
//   3. the output blocks go to the temp file (a made_file, src/files/),
//      which counts them;
//   4. the dispatch reads the header back through the temp file's own
//      descriptor (a resource_reader that knows that count), and an
//      extractor copies the picture or texts from it to its output with the
//      kernel's file-to-file copy;
//   5. the output is renamed to its final name once whole (made_file).
int run(int argc, const char* const* argv, const console& io);

}  // namespace tarnel
