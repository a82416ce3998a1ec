// tarnel_bench: times the tool against gzip -dc (and pigz -dc, igzip -dc
// when present) on five large generated Tarnel files and, per file, on a
// small one, in one run, and prints median ratios and peak resident memory.
//
//   tarnel_bench TOOL DIR [SIZE_MIB=256] [ROUNDS=5] [SMALL_ROUNDS=10] [SMALL_RUNS=50]
//
// SIZE_MIB 0 measures only the cost per small file.
//
// The inputs, each gzip -6 compressed (by gzip itself):
//   photos   real JPEG photos (DIR/photos/*.jpg, made by bench/run.sh with
//            ImageMagick), concatenated: deflate codes them as literals and
//            gains about 0.2 %; inflate works hardest here
//   stored   picture-like bytes that deflate stores
//   prose    a TEXT resource of prose, about 4.4 : 1
//   hex      a TEXT resource of random hexadecimal words, about 2.3 : 1
//   literal  skewed random bytes: Huffman coding gains about 20 %, matches
//            find almost nothing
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
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "resource_builder.hpp"

namespace fs = std::filesystem;

namespace {

using namespace tarnel::bench;

// Generators of the bodies, a block at a time, from a fixed seed.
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

    // Bytes with P(b) proportional to 0.965^b: about 6.25 bits of entropy a
    // byte, so Huffman coding gains about a fifth and LZ77 nothing.
    void skewed(std::string& block) {
        static const std::vector<unsigned char> table = [] {
            std::vector<double> weight(256);
            double total = 0;
            for (int b = 0; b < 256; ++b) {
                weight[static_cast<std::size_t>(b)] = std::pow(0.965, b);
                total += weight[static_cast<std::size_t>(b)];
            }
            std::vector<unsigned char> t(65536);
            double cumulative = 0;
            std::size_t at = 0;
            for (int b = 0; b < 256; ++b) {
                cumulative += weight[static_cast<std::size_t>(b)] / total;
                const auto end =
                    std::min<std::size_t>(65536, static_cast<std::size_t>(cumulative * 65536 + 0.5));
                for (; at < end; ++at) {
                    t[at] = static_cast<unsigned char>(b);
                }
            }
            for (; at < 65536; ++at) {
                t[at] = 255;
            }
            return t;
        }();
        for (std::size_t k = 0; k + 4 <= block.size(); k += 4) {
            const std::uint64_t r = next();
            for (int j = 0; j < 4; ++j) {
                block[k + static_cast<std::size_t>(j)] = static_cast<char>(table[(r >> (16 * j)) & 0xFFFF]);
            }
        }
    }

    // Hex words: words of 2 to 12 random hexadecimal digits, one a line
    // now and then, as logs or listings of checksums are. Deflate finds
    // few matches and codes the 16 digits in about 4 bits: about 2.3 : 1.
    void hex_words(std::string& block) {
        static const char digits[] = "0123456789abcdef";
        std::size_t at = 0;
        while (at < block.size()) {
            std::uint64_t r = next();
            const std::size_t length = 2 + (r & 0xF) % 11;
            r >>= 4;
            for (std::size_t k = 0; k < length && at < block.size(); ++k) {
                if (k % 15 == 14) {
                    r = next();
                }
                block[at++] = digits[r & 0xF];
                r >>= 4;
            }
            if (at < block.size()) {
                block[at++] = (next() & 7) == 0 ? '\n' : ' ';
            }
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

enum class body { photos, picture, prose, skewed, hex_words };

// Concatenated photos, cycled: deflate's 32 KiB window never sees a repeat.
class photo_reel {
public:
    explicit photo_reel(const fs::path& folder) {
        if (fs::is_directory(folder)) {
            for (const auto& entry : fs::directory_iterator(folder)) {
                if (entry.path().extension() == ".jpg") {
                    paths_.push_back(entry.path());
                }
            }
        }
        std::sort(paths_.begin(), paths_.end());
        for (const auto& path : paths_) {
            std::FILE* f = std::fopen(path.c_str(), "rb");
            std::string bytes(fs::file_size(path), '\0');
            if (f != nullptr && std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size()) {
                photos_.push_back(std::move(bytes));
            }
            if (f != nullptr) {
                std::fclose(f);
            }
        }
    }
    bool empty() const { return photos_.empty(); }
    void fill(std::string& block) {
        for (std::size_t at = 0; at < block.size();) {
            const std::string& photo = photos_[index_ % photos_.size()];
            const std::size_t n = std::min(block.size() - at, photo.size() - offset_);
            block.replace(at, n, photo, offset_, n);
            at += n;
            offset_ += n;
            if (offset_ == photo.size()) {
                offset_ = 0;
                ++index_;
            }
        }
    }

private:
    std::vector<fs::path> paths_;
    std::vector<std::string> photos_;
    std::size_t index_ = 0;
    std::size_t offset_ = 0;
};

bool has_photos(const fs::path& folder) {
    if (!fs::is_directory(folder)) {
        return false;
    }
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".jpg") {
            return true;
        }
    }
    return false;
}

// Writes head + body_size bytes of the body to plain, then gzip -6 of it to path.
bool write_input(const fs::path& path, const std::string& head, std::uint64_t body_size, body kind,
                 photo_reel& photos) {
    const fs::path plain = path.string() + ".plain";
    std::FILE* out = std::fopen(plain.c_str(), "wb");
    if (out == nullptr) {
        return false;
    }
    bool ok = std::fwrite(head.data(), 1, head.size(), out) == head.size();
    std::string block(1 << 20, '\0');
    generator make;
    for (std::uint64_t left = body_size; ok && left > 0;) {
        switch (kind) {
            case body::photos:
                photos.fill(block);
                break;
            case body::picture:
                make.picture(block);
                break;
            case body::prose:
                make.prose(block);
                break;
            case body::skewed:
                make.skewed(block);
                break;
            case body::hex_words:
                make.hex_words(block);
                break;
        }
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
        ok = std::fwrite(block.data(), 1, n, out) == n;
        left -= n;
    }
    ok = std::fclose(out) == 0 && ok;
    const std::string command = "gzip -6 -c '" + plain.string() + "' > '" + path.string() + "'";
    ok = ok && std::system(command.c_str()) == 0;
    fs::remove(plain);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: tarnel_bench TOOL DIR [SIZE_MIB] [ROUNDS] [SMALL_ROUNDS] [SMALL_RUNS]\n";
        return 2;
    }
    const fs::path tool = fs::absolute(argv[1]);
    const fs::path dir = fs::absolute(argv[2]);
    const std::uint64_t size = (argc > 3 ? std::stoull(argv[3]) : 256) << 20;
    const int rounds = argc > 4 ? std::stoi(argv[4]) : 5;
    const int small_rounds = argc > 5 ? std::stoi(argv[5]) : 10;
    const int small_runs = argc > 6 ? std::stoi(argv[6]) : 50;
    fs::create_directories(dir);

    namespace b = tarnel::build;
    b::text_fields text_fields;
    text_fields.short_text = "Benchmark";
    text_fields.long_length = static_cast<std::uint32_t>(size);
    const std::string jpeg_head = b::jpeg_head({{0x00, 0x2A, 0x07}, "Garden", "Bench", ""});
    const char* const jpeg_output = "Garden - Bench(02a7).jpg";

    struct input {
        const char* label;
        fs::path path;
        std::string head;
        std::uint64_t body_size;
        body kind;
        const char* output;  // what -e writes in the working directory
    };
    std::vector<input> inputs;
    if (size == 0) {
        // Only the cost per small file.
    } else if (has_photos(dir / "photos")) {
        inputs.push_back(
            {"real JPEG photos", dir / "photos.tarnel", jpeg_head, size, body::photos, jpeg_output});
    } else {
        std::cout << "no photos in " << (dir / "photos")
                  << " (bench/run.sh makes them): that input is left out\n";
    }
    if (size > 0) {
        inputs.push_back({"picture-like bytes, stored", dir / "stored.tarnel", jpeg_head, size, body::picture,
                          jpeg_output});
        inputs.push_back(
            {"prose TEXT", dir / "prose.tarnel", b::text_head(text_fields), size, body::prose, "501c.txt"});
        inputs.push_back(
            {"literal-heavy bytes", dir / "literal.tarnel", jpeg_head, size, body::skewed, jpeg_output});
        inputs.push_back({"hex words TEXT", dir / "hex.tarnel", b::text_head(text_fields), size,
                          body::hex_words, "501c.txt"});
    }
    const input small{"4 KiB picture", dir / "small.tarnel", jpeg_head, 4096, body::picture, jpeg_output};

    // The inputs are kept between runs: a stamp names the size they were made for.
    const fs::path stamp = dir / ("inputs-v4-" + std::to_string(size >> 20) + "MiB");
    bool all_there = fs::exists(stamp) && fs::exists(small.path);
    for (const auto& in : inputs) {
        all_there = all_there && fs::exists(in.path);
    }
    if (!all_there) {
        std::cout << "generating " << (size >> 20) << " MiB resources in " << dir << "\n";
        fs::remove(stamp);
        // Held only while the inputs are made: the commands are started from
        // this process, and a child's peak memory counts the parent's at exec.
        photo_reel photos(dir / "photos");
        for (const auto& in : inputs) {
            if (!write_input(in.path, in.head, in.body_size, in.kind, photos)) {
                std::cerr << "cannot write " << in.path << "\n";
                return 1;
            }
        }
        if (!write_input(small.path, small.head, small.body_size, small.kind, photos)) {
            std::cerr << "cannot write " << small.path << "\n";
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
    const std::string gzip = path_of("gzip");
    const std::string pigz = path_of("pigz");
    const std::string igzip = path_of("igzip");
    const bool with_pigz = !pigz.empty();
    const bool with_igzip = !igzip.empty();
    if (gzip.empty()) {
        std::cerr << "tarnel_bench: no gzip in PATH\n";
        return 1;
    }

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
    enum { gzip_dc, pigz_dc, igzip_dc, tool_x, tool_e, commands };
    const char* const names[commands] = {"gzip -dc input > file", "pigz -dc input > file",
                                         "igzip -dc input > file", "tarnel_extract -x input",
                                         "tarnel_extract -e input"};
    const bool present[commands] = {true, with_pigz, with_igzip, true, true};
    std::vector<std::array<series, commands>> results(inputs.size());
    std::vector<double> small_gzip_ms;
    std::vector<double> small_tool_ms;
    std::vector<double> small_ratios;
    std::vector<double> small_round_medians;
    long small_peak_rss_kib = 0;
    const std::string load_before = load_average();

    for (int round = 0; round <= rounds; ++round) {  // round 0 warms the caches
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            const input& in = inputs[i];
            measurement m[commands]{};
            m[gzip_dc] = run({gzip, "-dc", in.path.string()}, work, sink);
            fs::remove(sink);
            if (with_pigz) {
                m[pigz_dc] = run({pigz, "-dc", in.path.string()}, work, sink);
                fs::remove(sink);
            }
            if (with_igzip) {
                m[igzip_dc] = run({igzip, "-dc", in.path.string()}, work, sink);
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
                if (present[c]) {
                    results[i][static_cast<std::size_t>(c)].add(m[c], m[gzip_dc]);
                }
            }
        }
    }

    // The cost per file: many runs on one small file, each tool run beside
    // a gzip run, in turn; the ratio is taken pair by pair, so a drift in
    // the machine's speed touches both sides of each. Each output is removed
    // before the next run (untimed), as in a folder of distinct resources,
    // where no run replaces an earlier file.
    //
    // Both programs start from copies in one folder: finding an executable
    // costs a little per folder of its path, and the installed tool sits
    // beside gzip in /usr/bin.
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    const fs::path gzip_copy = bin / "gzip";
    const fs::path tool_copy = bin / "tarnel_extract";
    fs::copy_file(gzip, gzip_copy, fs::copy_options::overwrite_existing);
    fs::copy_file(tool, tool_copy, fs::copy_options::overwrite_existing);
    for (int round = 0; round <= small_rounds; ++round) {  // round 0 warms the caches
        std::vector<double> round_ratios;
        for (int k = 0; k < small_runs; ++k) {
            const measurement g = run({gzip_copy.string(), "-dc", small.path.string()}, work, sink, false);
            fs::remove(sink);
            const measurement t = run({tool_copy.string(), "-e", small.path.string()}, work, "", false);
            fs::remove(work / small.output);
            if (round > 0) {
                small_gzip_ms.push_back(g.seconds * 1000);
                small_tool_ms.push_back(t.seconds * 1000);
                small_ratios.push_back(t.seconds / g.seconds);
                round_ratios.push_back(t.seconds / g.seconds);
                small_peak_rss_kib = std::max(small_peak_rss_kib, t.peak_rss_kib);
            }
        }
        if (round > 0) {
            small_round_medians.push_back(median(round_ratios));
        }
        fs::remove(sink);
        fs::remove(work / small.output);
    }
    const std::string load_after = load_average();

    std::printf(
        "\n%d rounds, %llu MiB expanded per input. Medians over the rounds; each ratio is taken\n"
        "against gzip -dc on the same input in the same round (wall clock; CPU = user + system).\n",
        rounds, static_cast<unsigned long long>(size >> 20));
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        std::printf("\n%s (%.1f MiB compressed)\n", inputs[i].label,
                    static_cast<double>(fs::file_size(inputs[i].path)) / (1 << 20));
        std::printf("  %-26s %8s %8s %10s %14s %12s\n", "command", "wall s", "cpu s", "wall ratio",
                    "(min - max)", "peak RSS");
        for (int c = 0; c < commands; ++c) {
            const series& r = results[i][static_cast<std::size_t>(c)];
            if (r.wall.empty()) {
                continue;
            }
            std::printf("  %-26s %8.3f %8.3f %10.3f  (%.3f - %.3f) %8.1f MiB\n", names[c], median(r.wall),
                        median(r.cpu), median(r.ratio), minimum(r.ratio), maximum(r.ratio),
                        static_cast<double>(r.peak_rss_kib) / 1024);
        }
    }
    std::printf(
        "\n%s: %d rounds of %d pairs (a gzip run, then a tool run); the ratio is the median\n"
        "of the %zu paired per-run ratios, the range that of the rounds' medians\n",
        small.label, small_rounds, small_runs, small_ratios.size());
    std::printf("  %-26s %10s %10s %14s %12s\n", "command", "ms a file", "wall ratio", "(min - max)",
                "peak RSS");
    std::printf("  %-26s %10.3f %10.3f\n", "gzip -dc input > file", median(small_gzip_ms), 1.0);
    std::printf("  %-26s %10.3f %10.3f  (%.3f - %.3f) %8.1f MiB\n", "tarnel_extract -e input",
                median(small_tool_ms), median(small_ratios), minimum(small_round_medians),
                maximum(small_round_medians), static_cast<double>(small_peak_rss_kib) / 1024);
    std::printf("\nload average (1, 5, 15 min; running/all; last pid) before: %s, after: %s\n",
                load_before.c_str(), load_after.c_str());
    fs::remove_all(work);
    return 0;
}
