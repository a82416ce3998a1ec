// create_bench: what making one small output costs, each way a file can be
// made that never shows half-written under its name, against the floor (a
// plain exclusive create under the final name, which shows it half-written),
// on the file systems of the folders given. Linux only.
//
//   create_bench FOLDER... [--files N=10000] [--rounds R=5] [--size BYTES=4096]
//
// Each round makes N files of BYTES bytes in a fresh folder below each
// FOLDER, one way after another, the order reversed every other round; the
// median over the rounds of each way's time per file is printed, and its
// ratio to the floor's in the same rounds.
//   floor          open(name, O_CREAT|O_EXCL), write, close
//   tmpfile+proc   open(folder, O_TMPFILE), write, linkat(/proc/self/fd/N -> name), close
//   tmpfile+empty  open(folder, O_TMPFILE), write, linkat(fd, "", AT_EMPTY_PATH) (needs a privilege)
//   scratch+rename open(scratch, O_CREAT|O_EXCL), write, close, renameat2(RENAME_NOREPLACE)
//   scratch+link   open(scratch, O_CREAT|O_EXCL), write, close, link, unlink
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using make_one = std::function<bool(int dir, const std::string& name, const std::string& scratch)>;

std::string data;

bool write_all(int fd) { return ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size()); }

const std::vector<std::pair<std::string, make_one>> ways = {
    {"floor",
     [](int dir, const std::string& name, const std::string&) {
         const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
         return fd >= 0 && write_all(fd) && ::close(fd) == 0;
     }},
    {"tmpfile+proc",
     [](int dir, const std::string& name, const std::string&) {
         const int fd = ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
         if (fd < 0 || !write_all(fd)) {
             return false;
         }
         const std::string self = "/proc/self/fd/" + std::to_string(fd);
         const bool linked = ::linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
         return ::close(fd) == 0 && linked;
     }},
    {"tmpfile+empty",
     [](int dir, const std::string& name, const std::string&) {
         const int fd = ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
         if (fd < 0 || !write_all(fd)) {
             return false;
         }
         const bool linked = ::linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH) == 0;
         return ::close(fd) == 0 && linked;
     }},
    {"scratch+rename",
     [](int dir, const std::string& name, const std::string& scratch) {
         const int fd = ::openat(dir, scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
         return fd >= 0 && write_all(fd) && ::close(fd) == 0 &&
                ::renameat2(dir, scratch.c_str(), dir, name.c_str(), RENAME_NOREPLACE) == 0;
     }},
    {"scratch+link",
     [](int dir, const std::string& name, const std::string& scratch) {
         const int fd = ::openat(dir, scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
         return fd >= 0 && write_all(fd) && ::close(fd) == 0 &&
                ::linkat(dir, scratch.c_str(), dir, name.c_str(), 0) == 0 &&
                ::unlinkat(dir, scratch.c_str(), 0) == 0;
     }},
};

// Seconds per file for one way, in a fresh folder; negative where it failed.
double time_way(const fs::path& folder, const make_one& way, int files) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const auto start = std::chrono::steady_clock::now();
    bool ok = dir >= 0;
    for (int k = 0; ok && k < files; ++k) {
        const std::string name = "Age - Image " + std::to_string(k) + "(0a0b).jpg";
        ok = way(dir, name, ".tarnel-1-" + std::to_string(k) + "-0.part");
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::close(dir);
    fs::remove_all(folder);
    return ok ? seconds / files : -1;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<fs::path> folders;
    int files = 10000;
    int rounds = 5;
    std::size_t size = 4096;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        if (arg == "--files" && k + 1 < argc) {
            files = std::stoi(argv[++k]);
        } else if (arg == "--rounds" && k + 1 < argc) {
            rounds = std::stoi(argv[++k]);
        } else if (arg == "--size" && k + 1 < argc) {
            size = std::stoul(argv[++k]);
        } else {
            folders.emplace_back(arg);
        }
    }
    data.assign(size, 'x');
    for (const fs::path& base : folders) {
        const fs::path folder = base / "create-bench";
        std::map<std::string, std::vector<double>> per_file;
        std::map<std::string, std::vector<double>> to_floor;
        for (int round = 0; round < rounds; ++round) {
            std::map<std::string, double> seconds;
            for (std::size_t i = 0; i < ways.size(); ++i) {
                const auto& [label, way] = ways[round % 2 == 0 ? i : ways.size() - 1 - i];
                seconds[label] = time_way(folder, way, files);
            }
            for (const auto& [label, s] : seconds) {
                per_file[label].push_back(s);
                to_floor[label].push_back(s / seconds["floor"]);
            }
        }
        std::cout << base.string() << " (" << files << " files of " << size << " bytes, " << rounds
                  << " rounds)\n";
        for (const auto& [label, way] : ways) {
            (void)way;
            const double s = median(per_file[label]);
            std::cout << "  " << std::left << std::setw(16) << label;
            if (s < 0) {
                std::cout << "not possible here\n";
                continue;
            }
            std::cout << std::fixed << std::setprecision(2) << std::setw(8) << s * 1e6 << " us/file   "
                      << std::setprecision(3) << median(to_floor[label]) << " of the floor\n";
        }
    }
    return 0;
}
