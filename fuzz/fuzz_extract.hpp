// The fuzz target over the whole read-and-extract path, and the seeds that
// start its corpus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace tarnel::fuzz {

// Named seed inputs made with the resource builder: each starts with the
// switch byte the target reads first.
std::vector<std::pair<std::string, std::string>> seed_corpus();

}  // namespace tarnel::fuzz
