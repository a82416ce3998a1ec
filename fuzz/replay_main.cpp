// Runs the fuzz target without libFuzzer: over the built-in seeds, then over
// every file in the folders named on the command line (a saved corpus or a
// crash to reproduce). Built by the ordinary presets, so the test suite
// replays the corpus under the sanitizers of the build.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_extract.hpp"

namespace {

void replay(const std::string& bytes) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
    // The target works in a folder of its own: resolve the names first.
    std::vector<std::filesystem::path> folders;
    for (int i = 1; i < argc; ++i) {
        folders.push_back(std::filesystem::absolute(argv[i]));
    }
    std::size_t count = 0;
    for (const auto& seed : tarnel::fuzz::seed_corpus()) {
        replay(seed.second);
        ++count;
    }
    for (const auto& folder : folders) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            std::ifstream in(entry.path(), std::ios::binary);
            replay(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
            ++count;
        }
    }
    std::cout << "replayed " << count << " inputs\n";
    return 0;
}
