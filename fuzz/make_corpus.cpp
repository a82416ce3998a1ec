// Writes the seed corpus into the folder named on the command line.
#include <filesystem>
#include <iostream>

#include "fuzz_extract.hpp"
#include "gzip.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_corpus DIR\n";
        return 2;
    }
    std::filesystem::create_directories(argv[1]);
    for (const auto& [name, bytes] : tarnel::fuzz::seed_corpus()) {
        if (!tarnel::build::write_file((std::filesystem::path(argv[1]) / name).string(), bytes)) {
            std::cerr << "make_corpus: cannot write " << name << "\n";
            return 1;
        }
    }
    return 0;
}
