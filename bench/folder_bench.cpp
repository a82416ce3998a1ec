// folder_bench: tarnel_extract_all against the loops a user writes without
// it, in one run, as ratios of medians over rounds; and its peak memory.
//
//   folder_bench ALL_TOOL TOOL DIR [FILES=10000] [ROUNDS=3] [LARGE_MIB=256] [MEMORY_FILES=100000]
//
// 1. FILES gzip-compressed resources of 4 KiB expanded, in one folder:
//    tarnel_extract_all -e against the README's loop of tarnel_extract -e
//    (find ... -exec sh -c 'for f; do ...; done') and the same loop of
//    gzip -dc. The limit: a tenth of either.
// 2. One large resource (LARGE_MIB of a picture deflate finds matches in):
//    tarnel_extract_all against tarnel_extract. The limit: within 5 %.
// 3. MEMORY_FILES small inputs: the peak resident memory of one run, which
//    holds a fixed buffer per worker and the names the collision rule must
//    remember. The limit: 64 MiB.
// Each round runs every command once, in turn, so a drift of the machine's
// speed touches them alike; a ratio is taken per round.
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "gzip.hpp"
#include "resource_builder.hpp"

namespace fs = std::filesystem;
using namespace tarnel::bench;

namespace {

void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// count inputs in folder, each a picture of `size` bytes, its own name.
void make_inputs(const fs::path& folder, std::size_t count, std::size_t size) {
    if (fs::exists(folder) && static_cast<std::size_t>(std::distance(fs::directory_iterator(folder),
                                                                     fs::directory_iterator())) == count) {
        return;  // made by an earlier run
    }
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (std::size_t k = 0; k < count; ++k) {
        const auto id = static_cast<std::uint8_t>(k);
        const std::string resource = tarnel::build::jpeg_resource(
            {{static_cast<std::uint8_t>(k >> 16), static_cast<std::uint8_t>(k >> 8), id},
             "Age",
             "Image " + std::to_string(k),
             tarnel::build::seeded_picture(size, static_cast<unsigned>(k), 11)});
        write_bytes(folder / std::string("r").append(std::to_string(k)).append(".tarnel"),
                    tarnel::build::gzip(resource));
    }
}

void fresh(const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
}

void report(const char* what, const std::vector<double>& ratios, const char* limit) {
    std::cout << std::left << std::setw(52) << what << std::fixed << std::setprecision(3) << median(ratios)
              << "  (" << minimum(ratios) << "-" << maximum(ratios) << ")  limit " << limit << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: folder_bench ALL_TOOL TOOL DIR [FILES] [ROUNDS] [LARGE_MIB] [MEMORY_FILES]\n";
        return 2;
    }
    const std::string all_tool = fs::absolute(argv[1]).string();
    const std::string tool = fs::absolute(argv[2]).string();
    const fs::path dir = fs::absolute(argv[3]);
    const std::size_t files = argc > 4 ? std::stoul(argv[4]) : 10000;
    const int rounds = argc > 5 ? std::stoi(argv[5]) : 3;
    const std::size_t large_mib = argc > 6 ? std::stoul(argv[6]) : 256;
    const std::size_t memory_files = argc > 7 ? std::stoul(argv[7]) : 100000;
    const std::string sh = "/bin/sh";
    const std::string gzip = path_of("gzip");
    std::cout << "load average before: " << load_average() << "\n";

    // 1. Many small files.
    const fs::path small = dir / "small";
    make_inputs(small, files, 4096);
    const fs::path out = dir / "out";
    const std::string loop = "find ../small -type f -name '*.tarnel' -exec sh -c 'failed=0; for f; do '" +
                             tool + "' -e \"$f\" || failed=1; done; exit $failed' sh {} + >/dev/null";
    const std::string gzip_loop = "find small -type f -name '*.tarnel' -exec sh -c 'for f; do '" + gzip +
                                  "' -dc \"$f\"; done' sh {} + >/dev/null";
    std::vector<double> against_loop;
    std::vector<double> against_gzip;
    for (int round = 0; round < rounds; ++round) {
        fresh(out);
        const measurement all = run({all_tool, "-q", "-C", out.string(), small.string()}, dir, {});
        fresh(out);
        const measurement looped = run({sh, "-c", loop}, out, {});
        const measurement gunzipped = run({sh, "-c", gzip_loop}, dir, {});
        against_loop.push_back(all.seconds / looped.seconds);
        against_gzip.push_back(all.seconds / gunzipped.seconds);
        std::cout << "round " << round + 1 << ": all " << all.seconds << " s, loop " << looped.seconds
                  << " s, gzip loop " << gunzipped.seconds << " s\n";
    }
    const std::string label = std::to_string(files) + " files of 4 KiB, ";
    report((label + "all / loop of tarnel_extract").c_str(), against_loop, "0.100");
    report((label + "all / loop of gzip -dc").c_str(), against_gzip, "0.100");

    // 2. One large resource.
    if (large_mib > 0) {
        const fs::path large = dir / "large";
        const fs::path input = large / "big.tarnel";
        if (!fs::exists(input)) {
            fs::create_directories(large);
            write_bytes(
                input,
                tarnel::build::gzip(tarnel::build::jpeg_resource(
                    {{1, 2, 3}, "Age", "Big", tarnel::build::seeded_picture(large_mib << 20, 9, 11)})));
        }
        std::vector<double> against_one;
        for (int round = 0; round < rounds; ++round) {
            fresh(out);
            const measurement all = run({all_tool, "-q", "-C", out.string(), input.string()}, dir, {});
            fresh(out);
            const measurement one = run({tool, "-e", input.string()}, out, {});
            against_one.push_back(all.seconds / one.seconds);
        }
        report((std::to_string(large_mib) + " MiB resource, all / tarnel_extract").c_str(), against_one,
               "1.050");
    }

    // 3. Memory over many inputs.
    if (memory_files > 0) {
        const fs::path many = dir / "many";
        make_inputs(many, memory_files, 64);
        fresh(out);
        const measurement all = run({all_tool, "-q", "-C", out.string(), many.string()}, dir, {});
        fresh(out);
        const measurement listed = run({all_tool, "--json", many.string()}, dir, {});
        std::cout << memory_files << " inputs: peak resident " << static_cast<double>(all.peak_rss_kib) / 1024
                  << " MiB extracting, " << static_cast<double>(listed.peak_rss_kib) / 1024
                  << " MiB listing (limit 64 MiB); " << all.seconds << " s\n";
    }
    fs::remove_all(out);
    std::cout << "load average after: " << load_average() << "\n";
    return 0;
}
