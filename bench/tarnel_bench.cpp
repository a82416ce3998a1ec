// tarnel_bench: times the tool against gzip (and pigz when present) on large
// generated Tarnel files, in one run, and prints median ratios and the
// tool's peak resident memory.
//
//   tarnel_bench TOOL DIR [SIZE_MIB=256] [ROUNDS=5]
//
// Each round runs every command once, in turn, so that a drift in the
// machine's speed touches all of them alike; ratios are taken per round and
// their median is reported. Everything is timed as a whole process (wall
// clock from fork to exit), and the peak RSS comes from the kernel's
// accounting of the finished child.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "resource_builder.hpp"

namespace fs = std::filesystem;

namespace {

struct measurement {
    double seconds;      // wall clock
    double cpu_seconds;  // user + system time of the process
    long peak_rss_kib;
};

// Runs argv with the working directory dir and stdout sent to out_path
// (or /dev/null); returns the wall time and peak RSS.
measurement run(const std::vector<std::string>& args, const fs::path& dir, const std::string& out_path) {
    std::vector<char*> argv;
    std::vector<std::string> copies(args);
    for (auto& a : copies) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    // Dirty pages left by the previous command would be written back while
    // this one runs, and a writer may be throttled for them: start clean.
    sync();
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) {
            _exit(126);
        }
        const int out =
            open(out_path.empty() ? "/dev/null" : out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = open("/dev/null", O_WRONLY);
        dup2(out, 1);
        dup2(null, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0)) {
        std::cerr << "command failed: " << args[0] << " (status " << status << ")\n";
        std::exit(1);
    }
    const auto cpu = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return {std::chrono::duration<double>(end - start).count(), cpu(usage.ru_utime) + cpu(usage.ru_stime),
            usage.ru_maxrss};
}

// Generators of the two bodies, a block at a time, from a fixed seed.
struct generator {
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    bool after_ff = false;

    std::uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }

    // The entropy-coded data of a JPEG picture: bytes with almost no
    // redundancy, where 0xFF is always followed by a stuffed 0x00. Like a
    // real picture, deflate gains next to nothing on it.
    void picture(std::string& block) {
        for (char& c : block) {
            if (after_ff) {
                c = '\0';
                after_ff = false;
                continue;
            }
            const auto byte = static_cast<unsigned char>(next() >> 56);
            c = static_cast<char>(byte);
            after_ff = byte == 0xFF;
        }
    }

    // Prose: words of a small vocabulary, common ones more often, in lines.
    void prose(std::string& block) {
        static const char* const words[] = {
            "the",      "of",      "and",     "a",       "to",      "in",      "is",      "was",
            "it",       "for",     "on",      "with",    "as",      "by",      "garden",  "bench",
            "light",    "water",   "stone",   "door",    "path",    "north",   "south",   "island",
            "journey",  "machine", "library", "evening", "lantern", "harbour", "window",  "letter",
            "remember", "quietly", "beneath", "ancient", "silver",  "copper",  "written", "open"};
        constexpr std::size_t count = sizeof(words) / sizeof(words[0]);
        std::size_t at = 0;
        std::size_t line = 0;
        while (at < block.size()) {
            const std::uint64_t r = next();
            // Squaring a uniform number favours small indexes: the common words.
            const double u = static_cast<double>(r >> 11) / 9007199254740992.0;
            const char* word = words[static_cast<std::size_t>(u * u * count)];
            for (const char* p = word; *p != '\0' && at < block.size(); ++p) {
                block[at++] = *p;
            }
            line += std::char_traits<char>::length(word) + 1;
            if (at < block.size()) {
                block[at++] = line > 70 ? '\n' : ' ';
            }
            if (line > 70) {
                line = 0;
            }
        }
    }
};

enum class body { picture, prose };

bool write_gz(const fs::path& path, const std::string& head, std::uint64_t body_size, body kind) {
    gzFile gz = gzopen(path.c_str(), "wb6");
    if (gz == nullptr) {
        return false;
    }
    gzbuffer(gz, 256 * 1024);
    bool ok = gzwrite(gz, head.data(), static_cast<unsigned>(head.size())) == static_cast<int>(head.size());
    std::string block(1 << 20, '\0');
    generator make;
    for (std::uint64_t left = body_size; ok && left > 0;) {
        if (kind == body::picture) {
            make.picture(block);
        } else {
            make.prose(block);
        }
        const auto n = static_cast<unsigned>(std::min<std::uint64_t>(left, block.size()));
        ok = gzwrite(gz, block.data(), n) == static_cast<int>(n);
        left -= n;
    }
    return gzclose(gz) == Z_OK && ok;
}

double minimum(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }
double maximum(const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

bool have(const char* program) {
    const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: tarnel_bench TOOL DIR [SIZE_MIB] [ROUNDS]\n";
        return 2;
    }
    const fs::path tool = fs::absolute(argv[1]);
    const fs::path dir = fs::absolute(argv[2]);
    const std::uint64_t size = (argc > 3 ? std::stoull(argv[3]) : 256) << 20;
    const int rounds = argc > 4 ? std::stoi(argv[4]) : 5;
    fs::create_directories(dir);

    namespace b = tarnel::build;
    const fs::path jpeg = dir / "picture.tarnel";
    const fs::path text = dir / "text.tarnel";
    b::text_fields text_fields;
    text_fields.short_text = "Benchmark";
    text_fields.long_length = static_cast<std::uint32_t>(size);
    // The inputs are kept between runs: a stamp names the size they were made for.
    const fs::path stamp = dir / ("inputs-v2-" + std::to_string(size >> 20) + "MiB");
    if (!fs::exists(stamp) || !fs::exists(jpeg) || !fs::exists(text)) {
        std::cout << "generating " << (size >> 20) << " MiB resources in " << dir << "\n";
        fs::remove(stamp);
        if (!write_gz(jpeg, b::jpeg_head({{0x00, 0x2A, 0x07}, "Garden", "Bench", ""}), size, body::picture) ||
            !write_gz(text, b::text_head(text_fields), size, body::prose)) {
            std::cerr << "cannot write the inputs\n";
            return 1;
        }
        std::FILE* made = std::fopen(stamp.c_str(), "w");
        if (made != nullptr) {
            std::fclose(made);
        }
    }

    const fs::path work = dir / "work";
    fs::create_directories(work);
    const std::string sink = (dir / "gzip-output").string();
    const bool with_pigz = have("pigz");

    struct input {
        const char* label;
        fs::path path;
        const char* output;  // what -e writes in the working directory
    };
    const input inputs[] = {{"JPEG resource", jpeg, "Garden - Bench(02a7).jpg"},
                            {"TEXT resource", text, "501c.txt"}};

    // Per input and command: wall times, CPU times and ratios to gzip -dc
    // on the same input in the same round.
    struct series {
        std::vector<double> wall, cpu, ratio, cpu_ratio;
        long peak_rss_kib = 0;
        void add(const measurement& m, const measurement& reference) {
            wall.push_back(m.seconds);
            cpu.push_back(m.cpu_seconds);
            ratio.push_back(m.seconds / reference.seconds);
            cpu_ratio.push_back(m.cpu_seconds / reference.cpu_seconds);
            peak_rss_kib = std::max(peak_rss_kib, m.peak_rss_kib);
        }
    };
    enum { gzip_dc, pigz_dc, tool_x, tool_e, commands };
    const char* const names[commands] = {"gzip -dc input > file", "pigz -dc input > file",
                                         "tarnel_extract -x input", "tarnel_extract -e input"};
    series results[2][commands];

    for (int round = 0; round <= rounds; ++round) {  // round 0 warms the caches
        for (std::size_t i = 0; i < 2; ++i) {
            const input& in = inputs[i];
            measurement m[commands]{};
            m[gzip_dc] = run({"gzip", "-dc", in.path.string()}, work, sink);
            fs::remove(sink);
            if (with_pigz) {
                m[pigz_dc] = run({"pigz", "-dc", in.path.string()}, work, sink);
                fs::remove(sink);
            }
            m[tool_x] = run({tool.string(), "-x", in.path.string()}, work, "");
            fs::remove(in.path.string() + ".temp");
            m[tool_e] = run({tool.string(), "-e", in.path.string()}, work, "");
            fs::remove(work / in.output);
            if (round == 0) {
                continue;
            }
            for (int c = 0; c < commands; ++c) {
                if (c != pigz_dc || with_pigz) {
                    results[i][c].add(m[c], m[gzip_dc]);
                }
            }
        }
    }

    std::printf(
        "\n%d rounds, %llu MiB expanded per input. Medians over the rounds; each ratio is taken\n"
        "against gzip -dc on the same input in the same round (wall clock; CPU = user + system).\n",
        rounds, static_cast<unsigned long long>(size >> 20));
    for (std::size_t i = 0; i < 2; ++i) {
        std::printf("\n%s (%.0f MiB compressed)\n", inputs[i].label,
                    static_cast<double>(fs::file_size(inputs[i].path)) / (1 << 20));
        std::printf("  %-26s %8s %8s %10s %14s %12s\n", "command", "wall s", "cpu s", "wall ratio",
                    "(min - max)", "peak RSS");
        for (int c = 0; c < commands; ++c) {
            const series& r = results[i][c];
            if (r.wall.empty()) {
                continue;
            }
            std::printf("  %-26s %8.3f %8.3f %10.3f  (%.3f - %.3f) %8.1f MiB\n", names[c], median(r.wall),
                        median(r.cpu), median(r.ratio), minimum(r.ratio), maximum(r.ratio),
                        static_cast<double>(r.peak_rss_kib) / 1024);
        }
    }
    fs::remove_all(work);
    return 0;
}
