// folder_bench: tarnel_extract_all against the floor and against the loops a
// user writes without it, in one run, as ratios of medians over rounds; its
// system calls per input; and its peak memory.
//
//   folder_bench ALL_TOOL TOOL FLOOR DIR [FILES=10000] [ROUNDS=3] [LARGE_MIB=256] [MEMORY_FILES=100000]
//
// BEFORE and BEFORE_TOOL, in the environment, name an older
// tarnel_extract_all and tarnel_extract to measure beside them in the same
// rounds.
//
// 1. 4,000 and FILES gzip-compressed resources of 4 KiB expanded, in one
//    folder: tarnel_extract_all -e against FLOOR (bench/floor_extract.cpp:
//    read, inflate, write each file, nothing more; the limit 1.5 times), its
//    listing against its extraction (the limit: half), one worker against
//    the default; for FILES also the README's loop of tarnel_extract -e and
//    the same loop of gzip -dc (the limit: a tenth of either); for FILES,
//    --html against the same run without it (the limit: 5 % more), and the
//    seconds headless Chromium takes to open that page (the limit: 15 s).
// 2. One large resource (LARGE_MIB expanded; a picture deflate finds
//    matches in, and a text of prose): tarnel_extract_all -e and
//    tarnel_extract -x against inflating alone, igzip -dc < in > /dev/null
//    (the limit: within 3 %), and against igzip -dc < in > out (the limit:
//    faster); both against FLOOR's sibling floor_inflate
//    (bench/floor_inflate.cpp: ISA-L's inflate and a writing thread, the
//    same work on two cores in the fewest steps; the limit: within 3 %),
//    and that floor, writing and not, against igzip > /dev/null (what
//    writing the output costs); tarnel_extract_all against
//    tarnel_extract -e; with BEFORE and
//    BEFORE_TOOL, the older executables' -e against these.
// 3. The system calls of one run over the 4,000, per input (strace -f -c).
//    The same 4,000 in a tree of 40 folders (8 of 5), with --tree, against
//    the floor mirroring the tree, and their system calls per input.
// 4. MEMORY_FILES small inputs: the peak resident memory of one run, which
//    holds a bounded buffer per worker and the names the collision rule must
//    remember. The limit: 64 MiB.
// 5. Second runs over what a first run left: FILES small inputs against
//    FLOOR's sibling floor_recheck (bench/floor_recheck.cpp: each input's
//    first block and fstat, each output's fstat and record; the limit 1.2
//    times), and five LARGE_MIB pictures against their first run (the
//    limit: 0.02, the headers alone).
// Each round runs every command once, in turn, the order reversed every
// other round, so a drift of the machine's speed touches them alike; a
// ratio is taken per round.
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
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
    // Wide enough for the longest name, so that the numbers line up.
    std::cout << std::left << std::setw(68) << what << std::fixed << std::setprecision(3) << median(ratios)
              << "  (" << minimum(ratios) << "-" << maximum(ratios) << ")  limit " << limit << "\n";
}

// Commands measured in one round each, in turn; the ratios of each to the
// first are taken per round.
struct contender {
    std::string name;
    std::function<measurement()> run;
    std::vector<double> seconds;
};

void rounds_of(std::vector<contender>& contenders, int rounds) {
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < contenders.size(); ++k) {
            contender& c = contenders[round % 2 == 0 ? k : contenders.size() - 1 - k];
            c.seconds.push_back(c.run().seconds);
        }
    }
}

std::vector<double> ratios(const contender& a, const contender& b) {
    std::vector<double> r;
    for (std::size_t k = 0; k < a.seconds.size(); ++k) {
        r.push_back(a.seconds[k] / b.seconds[k]);
    }
    return r;
}

// The system calls of one traced run, all threads: the "total" row of
// strace -c. 0 where strace cannot run.
double system_calls(const std::string& strace, const std::vector<std::string>& args, const fs::path& dir) {
    if (strace.empty()) {
        return 0;
    }
    const fs::path counted = dir / "strace.txt";
    std::vector<std::string> traced{strace, "-f", "-qq", "-c", "-o", counted.string()};
    traced.insert(traced.end(), args.begin(), args.end());
    run(traced, dir, {});
    std::ifstream in(counted);
    std::string line;
    double total = 0;
    while (std::getline(in, line)) {
        if (line.find(" total") != std::string::npos) {
            std::istringstream fields(line);
            double percent = 0;
            double seconds = 0;
            double per_call = 0;
            fields >> percent >> seconds >> per_call >> total;
        }
    }
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::cerr
            << "usage: folder_bench ALL_TOOL TOOL FLOOR DIR [FILES] [ROUNDS] [LARGE_MIB] [MEMORY_FILES]\n";
        return 2;
    }
    const std::string all_tool = fs::absolute(argv[1]).string();
    const std::string tool = fs::absolute(argv[2]).string();
    const std::string floor = fs::absolute(argv[3]).string();
    const fs::path dir = fs::absolute(argv[4]);
    const std::size_t files = argc > 5 ? std::stoul(argv[5]) : 10000;
    const int rounds = argc > 6 ? std::stoi(argv[6]) : 3;
    const std::size_t large_mib = argc > 7 ? std::stoul(argv[7]) : 256;
    const std::size_t memory_files = argc > 8 ? std::stoul(argv[8]) : 100000;
    const char* before_env = std::getenv("BEFORE");
    const std::string before =
        before_env != nullptr && *before_env != '\0' ? fs::absolute(before_env).string() : "";
    const char* before_tool_env = std::getenv("BEFORE_TOOL");
    const std::string before_tool =
        before_tool_env != nullptr && *before_tool_env != '\0' ? fs::absolute(before_tool_env).string() : "";
    const std::string sh = "/bin/sh";
    const std::string gzip = path_of("gzip");
    const std::string igzip = path_of("igzip");
    const std::string strace = path_of("strace");
    const std::string chromium = path_of("chromium");
    std::cout << "load average before: " << load_average() << "\n";
    const fs::path out = dir / "out";

    // 1. Many small files.
    for (const std::size_t count : {std::size_t{4000}, files}) {
        const fs::path small = dir / ("small-" + std::to_string(count));
        make_inputs(small, count, 4096);
        const auto into_out = [&](std::vector<std::string> args) {
            return [&out, &dir, args] {
                fresh(out);
                return run(args, dir, {}, false);
            };
        };
        std::vector<contender> c;
        c.push_back({"all", into_out({all_tool, "-q", "-C", out.string(), small.string()}), {}});
        c.push_back({"floor", into_out({floor, small.string(), out.string()}), {}});
        c.push_back(
            {"all -p 1", into_out({all_tool, "-q", "-p", "1", "-C", out.string(), small.string()}), {}});
        c.push_back({"all --list", into_out({all_tool, "-q", "-l", small.string()}), {}});
        c.push_back(
            {"all --html", into_out({all_tool, "-q", "--html", "-C", out.string(), small.string()}), {}});
        if (!before.empty()) {
            c.push_back({"before", into_out({before, "-q", "-C", out.string(), small.string()}), {}});
        }
        if (count == files) {
            const std::string loop = "cd " + out.string() + " && find ../" + small.filename().string() +
                                     " -type f -name '*.tarnel' -exec sh -c 'failed=0; for f; do '" + tool +
                                     "' -e \"$f\" || failed=1; done; exit $failed' sh {} + >/dev/null";
            const std::string gzip_loop = "find " + small.filename().string() +
                                          " -type f -name '*.tarnel' -exec sh -c 'for f; do '" + gzip +
                                          "' -dc \"$f\"; done' sh {} + >/dev/null";
            c.push_back({"loop of tarnel_extract", into_out({sh, "-c", loop}), {}});
            c.push_back({"loop of gzip -dc", into_out({sh, "-c", gzip_loop}), {}});
        }
        rounds_of(c, rounds);
        const std::string label = std::to_string(count) + " files of 4 KiB, ";
        report((label + "all / floor").c_str(), ratios(c[0], c[1]), "1.500");
        if (!before.empty()) {
            report((label + "before / floor").c_str(), ratios(c[5], c[1]), "-");
            report((label + "all / before").c_str(), ratios(c[0], c[5]), "1.000");
        }
        report((label + "all / all -p 1").c_str(), ratios(c[0], c[2]), "1.000");
        report((label + "all --list / all").c_str(), ratios(c[3], c[0]), "0.500");
        report((label + "all --html / all").c_str(), ratios(c[4], c[0]), "1.050");
        if (count == files) {
            const std::size_t loops = c.size() - 2;
            report((label + "all / loop of tarnel_extract").c_str(), ratios(c[0], c[loops]), "0.100");
            report((label + "all / loop of gzip -dc").c_str(), ratios(c[0], c[loops + 1]), "0.100");
        }
        std::cout << label << "median seconds:";
        for (const contender& one : c) {
            std::cout << "  " << one.name << " " << median(one.seconds);
        }
        std::cout << "\n";
        if (count == files && !chromium.empty()) {
            // The page of the run, opened by headless Chromium: as a desktop
            // browser loads it (pictures near the screen) and as headless
            // does by default (every picture decoded before the load ends).
            fresh(out);
            run({all_tool, "-q", "--html", "-C", out.string(), small.string()}, dir, {}, false);
            // Against a bare page of the same pictures: an <img> each, no
            // caption, no style; the two opened in turn, the order swapped
            // every round.
            {
                std::vector<std::string> pictures;
                for (const auto& item : fs::directory_iterator(out)) {
                    if (item.path().extension() == ".jpg") {
                        pictures.push_back(item.path().filename().string());
                    }
                }
                std::sort(pictures.begin(), pictures.end());
                std::ofstream bare(out / "bare.html");
                bare << "<!DOCTYPE html>\n<html><head><meta "
                        "charset=\"utf-8\"><title>bare</title></head><body>\n";
                for (const std::string& name : pictures) {
                    bare << "<img src=\"";
                    for (const char letter : name) {
                        const auto byte = static_cast<unsigned char>(letter);
                        if (std::isalnum(byte) != 0 || letter == '-' || letter == '.' || letter == '_') {
                            bare << letter;
                        } else {
                            bare << '%' << "0123456789ABCDEF"[byte >> 4] << "0123456789ABCDEF"[byte & 0xF];
                        }
                    }
                    bare << "\" loading=\"lazy\">\n";
                }
                bare << "</body></html>\n";
            }
            std::cout << label << "--html page: " << fs::file_size(out / "index.html") << " bytes\n";
            for (const bool lazy : {true, false}) {
                const auto open = [&, lazy](const std::string& page) {
                    return [&, lazy, page] {
                        std::vector<std::string> args{chromium, "--headless", "--no-sandbox",
                                                      "--disable-gpu"};
                        if (lazy) {
                            args.push_back("--blink-settings=lazyLoadEnabled=true");
                        }
                        args.push_back("--dump-dom");
                        args.push_back("file://" + (out / page).string());
                        return run(args, dir, {}, false);
                    };
                };
                std::vector<contender> pages{{"page", open("index.html"), {}},
                                             {"bare", open("bare.html"), {}}};
                rounds_of(pages, rounds);
                report((label +
                        (lazy ? "page / bare page, as a desktop browser" : "page / bare page, all decoded"))
                           .c_str(),
                       ratios(pages[0], pages[1]), "1.500");
                std::cout << label << "  opened in " << std::setprecision(2) << median(pages[0].seconds)
                          << " s, the bare page in " << median(pages[1].seconds) << " s (limit 15 s)\n";
            }
        }
        if (count == 4000) {
            fresh(out);
            const double calls =
                system_calls(strace, {all_tool, "-q", "-p", "1", "-C", out.string(), small.string()}, dir);
            std::cout << label << "system calls per input: " << std::setprecision(2) << calls / 4000;
            if (!before.empty()) {
                fresh(out);
                std::cout << ", before "
                          << system_calls(
                                 strace, {before, "-q", "-p", "1", "-C", out.string(), small.string()}, dir) /
                                 4000;
            }
            std::cout << " (limit 12)\n";
        }
    }

    // 1b. The 4,000 in a tree: 8 folders of 5, 100 inputs each.
    {
        const fs::path tree = dir / "tree-4000";
        if (!fs::exists(tree / "f7/g4")) {
            fs::remove_all(tree);
            for (std::size_t k = 0; k < 40; ++k) {
                make_inputs(tree / std::string("f").append(std::to_string(k / 5)) /
                                std::string("g").append(std::to_string(k % 5)),
                            100, 4096);
            }
        }
        const auto into_out = [&](std::vector<std::string> args) {
            return [&out, &dir, args] {
                fresh(out);
                return run(args, dir, {}, false);
            };
        };
        std::vector<contender> c;
        c.push_back(
            {"all --tree", into_out({all_tool, "-q", "--tree", "-C", out.string(), tree.string()}), {}});
        c.push_back({"floor", into_out({floor, tree.string(), out.string()}), {}});
        if (!before.empty()) {
            c.push_back(
                {"before", into_out({before, "-q", "--tree", "-C", out.string(), tree.string()}), {}});
        }
        rounds_of(c, rounds);
        report("4,000 files of 4 KiB in 40 folders, all --tree / floor", ratios(c[0], c[1]), "1.500");
        if (!before.empty()) {
            report("4,000 files of 4 KiB in 40 folders, before / floor", ratios(c[2], c[1]), "-");
        }
        fresh(out);
        std::cout << "4,000 files of 4 KiB in 40 folders, system calls per input: " << std::setprecision(2)
                  << system_calls(strace,
                                  {all_tool, "-q", "-p", "1", "--tree", "-C", out.string(), tree.string()},
                                  dir) /
                         4000;
        if (!before.empty()) {
            fresh(out);
            std::cout << ", before "
                      << system_calls(strace,
                                      {before, "-q", "-p", "1", "--tree", "-C", out.string(), tree.string()},
                                      dir) /
                             4000;
        }
        std::cout << "\n";
    }

    // 2. One large resource: a picture, and a text.
    if (large_mib > 0) {
        const fs::path large = dir / "large";
        fs::create_directories(large);
        const std::map<std::string, std::function<std::string()>> kinds = {
            {"picture",
             [&] {
                 return tarnel::build::jpeg_resource(
                     {{1, 2, 3}, "Age", "Big", tarnel::build::seeded_picture(large_mib << 20, 9, 11)});
             }},
            {"text",
             [&] {
                 return tarnel::build::text_resource(
                     {{1, 2, 4}, 0, "Short", tarnel::build::prose(large_mib << 20, 5), "", {}});
             }},
        };
        for (const auto& [kind, make] : kinds) {
            const fs::path input = large / (kind + ".tarnel");
            if (!fs::exists(input)) {
                write_bytes(input, tarnel::build::gzip(make()));
            }
            const auto into_out = [&](std::vector<std::string> args) {
                return [&out, &dir, args] {
                    fresh(out);
                    return run(args, out, {});
                };
            };
            // In one run: the two tools with the one input, and the floor of
            // this work on one core, inflating alone (igzip to /dev/null),
            // and inflating then writing (igzip to a file).
            std::vector<contender> c;
            c.push_back({"all", into_out({all_tool, "-q", "-e", input.string()}), {}});
            // -x writes "<input>.temp" beside the input: removed first, so
            // that each run writes it anew.
            const fs::path product = input.string() + ".temp";
            c.push_back({"tarnel_extract -x",
                         [&out, &product, args = std::vector<std::string>{tool, "-x", input.string()}] {
                             fs::remove(product);
                             fresh(out);
                             return run(args, out, {});
                         },
                         {}});
            c.push_back({"tarnel_extract -e", into_out({tool, "-e", input.string()}), {}});
            const std::size_t first_igzip = c.size();
            if (!igzip.empty()) {
                c.push_back(
                    {"igzip > /dev/null",
                     into_out({sh, "-c", "exec " + igzip + " -dc < " + input.string() + " > /dev/null"}),
                     {}});
                c.push_back({"igzip > out",
                             into_out({sh, "-c", "exec " + igzip + " -dc < " + input.string() + " > out"}),
                             {}});
            }
            // The same work on two cores in the fewest steps: ISA-L's
            // inflate and a writing thread; and without the writes.
            const std::string inflate_floor = (fs::path(floor).parent_path() / "floor_inflate").string();
            const std::size_t first_floor = c.size();
            const bool have_floor = fs::exists(inflate_floor);
            if (have_floor) {
                c.push_back({"floor_inflate > out", into_out({inflate_floor, input.string(), "out"}), {}});
                c.push_back({"floor_inflate, no writes", into_out({inflate_floor, input.string(), "-"}), {}});
            }
            const std::size_t first_before = c.size();
            if (!before.empty()) {
                c.push_back({"before", into_out({before, "-q", "-e", input.string()}), {}});
            }
            if (!before_tool.empty()) {
                c.push_back({"before -e", into_out({before_tool, "-e", input.string()}), {}});
            }
            rounds_of(c, rounds);
            const std::string label = std::to_string(large_mib) + " MiB " + kind + ", ";
            if (!igzip.empty()) {
                for (const std::size_t ours : {std::size_t{0}, std::size_t{1}}) {
                    report((label + c[ours].name + " / igzip > /dev/null").c_str(),
                           ratios(c[ours], c[first_igzip]), "1.030");
                    report((label + c[ours].name + " / igzip > out").c_str(),
                           ratios(c[ours], c[first_igzip + 1]), "1.000");
                }
                report((label + "igzip > /dev/null / igzip > out").c_str(),
                       ratios(c[first_igzip], c[first_igzip + 1]), "-");
            }
            if (have_floor) {
                for (const std::size_t ours : {std::size_t{0}, std::size_t{1}}) {
                    report((label + c[ours].name + " / floor_inflate > out").c_str(),
                           ratios(c[ours], c[first_floor]), "1.030");
                }
                if (!igzip.empty()) {
                    // What writing the output costs the simplest program:
                    // the part of the gap to inflating alone that is not ours.
                    for (const std::size_t floor_row : {first_floor, first_floor + 1}) {
                        report((label + c[floor_row].name + " / igzip > /dev/null").c_str(),
                               ratios(c[floor_row], c[first_igzip]), "-");
                    }
                }
            }
            report((label + "all / tarnel_extract -e").c_str(), ratios(c[0], c[2]), "1.050");
            if (!before.empty()) {
                report((label + "all / before").c_str(), ratios(c[0], c[first_before]), "1.000");
            }
            if (!before_tool.empty()) {
                report((label + "tarnel_extract -e / before -e").c_str(), ratios(c[2], c.back()), "1.000");
            }
            fs::remove(product);
        }
    }

    // 5. Second runs, over what a first run left.
    {
        const fs::path small = dir / ("small-" + std::to_string(files));
        const fs::path again = dir / "out-again";
        fresh(again);
        run({all_tool, "-q", "-C", again.string(), small.string()}, dir, {});
        const std::string recheck = (fs::path(floor).parent_path() / "floor_recheck").string();
        std::vector<contender> c;
        c.push_back({"all again",
                     [&] {
                         return run({all_tool, "-q", "-C", again.string(), small.string()}, dir, {});
                     },
                     {}});
        c.push_back({"floor_recheck",
                     [&] {
                         return run({recheck, small.string(), again.string()}, dir, {});
                     },
                     {}});
        if (!before.empty()) {
            c.push_back({"before again",
                         [&] {
                             return run({before, "-q", "-C", again.string(), small.string()}, dir, {});
                         },
                         {}});
        }
        rounds_of(c, rounds);
        const std::string label = std::to_string(files) + " files unchanged, ";
        report((label + "all again / floor_recheck").c_str(), ratios(c[0], c[1]), "1.200");
        if (!before.empty()) {
            report((label + "all again / before again").c_str(), ratios(c[0], c[2]), "-");
        }
        fs::remove_all(again);
    }
    if (large_mib > 0) {
        const fs::path five = dir / "large-five";
        fs::create_directories(five);
        for (unsigned k = 0; k < 5; ++k) {
            const fs::path input = five / ("picture-" + std::to_string(k) + ".tarnel");
            if (!fs::exists(input)) {
                write_bytes(input, tarnel::build::gzip(tarnel::build::jpeg_resource(
                                       {{1, 2, static_cast<std::uint8_t>(k)},
                                        "Age",
                                        "Big " + std::to_string(k),
                                        tarnel::build::seeded_picture(large_mib << 20, 20 + k, 11)})));
            }
        }
        // The second run needs the first's outputs: each round runs the two
        // in that order, and the ratio is taken per round.
        contender first{"first run",
                        [&] {
                            fresh(out);
                            return run({all_tool, "-q", "-C", out.string(), five.string()}, dir, {});
                        },
                        {}};
        contender second{"second run",
                         [&] {
                             return run({all_tool, "-q", "-C", out.string(), five.string()}, dir, {});
                         },
                         {}};
        for (int round = 0; round < rounds; ++round) {
            first.seconds.push_back(first.run().seconds);
            second.seconds.push_back(second.run().seconds);
        }
        report(("five " + std::to_string(large_mib) + " MiB pictures, second run / first run").c_str(),
               ratios(second, first), "0.020");
        std::cout << "  median seconds: first " << median(first.seconds) << ", second "
                  << median(second.seconds) << "\n";
    }

    // 3. Memory over many inputs.
    if (memory_files > 0) {
        const fs::path many = dir / "many";
        make_inputs(many, memory_files, 64);
        fresh(out);
        const measurement all = run({all_tool, "-q", "-C", out.string(), many.string()}, dir, {});
        fresh(out);
        // -l: --json alone is a report of a run that extracts.
        const measurement listed = run({all_tool, "-l", "--json", many.string()}, dir, {});
        std::cout << memory_files << " inputs: peak resident " << static_cast<double>(all.peak_rss_kib) / 1024
                  << " MiB extracting, " << static_cast<double>(listed.peak_rss_kib) / 1024
                  << " MiB listing (limit 64 MiB); " << all.seconds << " s\n";
    }
    fs::remove_all(out);
    std::cout << "load average after: " << load_average() << "\n";
    return 0;
}
