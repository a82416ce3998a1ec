// Shared helpers for the tests: scratch folders, file snapshots and a runner
// for the real executable.
#pragma once

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#endif

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "gzip/inflate_engine.hpp"
#include "messages.hpp"

namespace tarnel::test {

namespace fs = std::filesystem;

// Whether this build holds an inflate engine, and its name for a trace.
inline bool build_has_engine(inflate_engine engine) { return make_raw_inflater(engine) != nullptr; }
inline std::string_view engine_name(inflate_engine engine) {
    return engine == inflate_engine::isal ? "isal" : "zlib";
}

// What an older file holds in the tests where a run must leave it as it was.
inline const std::string older = "the older file, which a failed run must leave as it was";

// Picture bytes of `size`, different for each seed.
std::string picture_of(std::size_t size, unsigned seed);

// Waits until pred() holds, for at most 20 seconds.
template <typename Pred>
bool eventually(Pred pred) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > give_up) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A fresh, empty folder that is removed with everything in it at the end.
class scratch_dir {
public:
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Makes a folder the working directory for its lifetime (the extractors
// write there).
class cwd_guard {
public:
    explicit cwd_guard(const fs::path& dir);
    ~cwd_guard();
    cwd_guard(const cwd_guard&) = delete;
    cwd_guard& operator=(const cwd_guard&) = delete;

private:
    fs::path previous_;
};

// A path from the tests' text, which is UTF-8: on Windows fs::path takes a
// narrow string byte by byte as Latin-1, so it is built from UTF-8 there;
// elsewhere the bytes are the name.
fs::path utf8_path(const std::string& name);

// "<stem>.partial<ext>": where the folder tool puts a damaged input's part
// ("Dock - Cut(7c22).partial.jpg", "07a.partial.txt").
inline std::string partial_name(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    const std::size_t dot = name.rfind('.');
    const bool has_extension = dot != std::string::npos && dot > (slash == std::string::npos ? 0 : slash + 1);
    return has_extension ? name.substr(0, dot) + ".partial" + name.substr(dot) : name + ".partial";
}

std::string read_file(const fs::path& path);
void write_file(const fs::path& path, std::string_view bytes);

// Every file below dir, by relative name with '/' separators, with its bytes;
// a folder appears as "name/" with no bytes, a symbolic link as
// "symlink to <target>" (never followed), a FIFO as "fifo".
using file_map = std::map<std::string, std::string>;
file_map snapshot(const fs::path& dir);

// Makes the files and folders of `files` below dir ("name/" for a folder).
void lay_out(const fs::path& dir, const file_map& files);

// What an in-process run left: its status, what it printed, and the
// working directory's contents afterwards.
struct outcome {
    int status;
    std::string out;
    std::string err;
    file_map files;
};

// The whole program in-process (tarnel::run), in a fresh scratch folder
// laid out as `before`, which is its working directory for the run.
outcome run_in(const file_map& before, const std::vector<std::string>& args);

// Everything of files whose name starts with prefix, the prefix cut off.
file_map below(const file_map& files, const std::string& prefix);

// A path as the tools write it here: with the platform's separator.
std::string native(std::string text);
// A path as a failure line or a listing writes it: native, each backslash
// (a separator on Windows) doubled.
std::string as_shown(const std::string& text);

// The executable the end-to-end tests run: this build's, or, to see what a
// test finds in another build (an older one, say), $TARNEL_TEST_TOOL.
std::string tool_path();
// The same for tarnel_extract_all ($TARNEL_TEST_ALL_TOOL).
std::string all_tool_path();

struct run_result {
    int status;  // the exit status; -1 when a signal ended the tool
    std::string out;
    std::string err;
    int signal;  // the signal that ended the tool, or 0
};

// Runs the tool with args in dir (nothing else is written there) and
// returns its exit status and everything it printed. env adds NAME=VALUE
// entries to the tool's environment. On Windows the arguments are UTF-8,
// handed to the tool as its wide command line.
run_result run_tool(const fs::path& dir, const std::vector<std::string>& args,
                    const std::vector<std::string>& env = {});
// The same for another executable of this build (all_tool_path()).
run_result run_program(const std::string& program, const fs::path& dir, const std::vector<std::string>& args,
                       const std::vector<std::string>& env = {});
// run_tool for a run that may take minutes (gibibytes through a slow disk):
// it is given up after give_up instead of the minute every other run gets.
// On Windows no run is given up; ctest's own time-out ends a hung one.
run_result run_tool_for_long(const fs::path& dir, const std::vector<std::string>& args,
                             std::chrono::seconds give_up);

// This process's id.
unsigned long this_process_id();

// tarnel_extract_all (all_tool_path()) run with args in dir.
run_result run_all(const fs::path& dir, const std::vector<std::string>& args);

// A line as a user types it into the platform's shell (/bin/sh; cmd.exe on
// Windows), run in dir, with bin first on the PATH where one is given.
// status is the shell's.
run_result run_shell(const fs::path& dir, const std::string& line, const fs::path& bin = {});

// The mark in the head of every page tarnel_extract_all --html writes.
inline constexpr std::string_view page_mark = "<meta name=\"generator\" content=\"tarnel_extract_all\">";

// This tree's README.md.
std::string readme();
// The lines of the README's code blocks that open with fence ("```sh").
std::vector<std::string> readme_block_lines(const std::string& fence);

#ifndef _WIN32
// The tool running in dir, for tests that act on it while it runs (signal
// it, race it). A tool still running when this goes is killed. Standard
// output goes to stdout_fd when one is given (then out stays empty), and
// standard error to stderr_fd likewise. The
// tool starts with SIGPIPE's default action, as from a shell, unless
// inherit_sigpipe: then it keeps this process's (a caller that ignores it).
class tool_process {
public:
    tool_process(const fs::path& dir, const std::vector<std::string>& args,
                 const std::vector<std::string>& env = {}, int stdout_fd = -1, bool inherit_sigpipe = false,
                 int stderr_fd = -1, const std::string& program = {});
    ~tool_process();
    tool_process(const tool_process&) = delete;
    tool_process& operator=(const tool_process&) = delete;
    int pid() const { return pid_; }
    // Waits for the tool to end; what it printed, and how it ended. A tool
    // still running after give_up is killed (SIGKILL), so a tool that hangs
    // fails the test instead of hanging the suite.
    run_result finish(std::chrono::seconds give_up = std::chrono::seconds(60));

private:
    std::unique_ptr<scratch_dir> capture_;
    int pid_ = 0;
};
#endif

// The record an output of the folder tool keeps of its input: whether
// files in dir keep one (user extended attributes: not on Windows, exFAT,
// FAT), what a file's record is ("" for none), and its removal.
bool keeps_records(const fs::path& dir);
std::string record_of(const fs::path& file);
void remove_record(const fs::path& file);
// "record" where dir keeps records, else "bytes": how a run that finds its
// outputs unchanged learns it.
std::string checked_in(const fs::path& dir);

// Whether strace can trace a program here (it is installed, and the
// sandbox allows ptrace): the tests that hold or fail a system call with
// it are skipped where it cannot.
bool strace_works();

// Runs the tool under strace with `options` (which calls to trace, and
// what to inject into them) on `args`, in dir, as run_shell does. A leak
// check cannot run under strace: a sanitized build skips it.
run_result run_traced(const fs::path& dir, const std::string& options, const std::string& args);
// The shell line that runs the tool under strace with `options` on `args`
// in dir, its trace into `trace` and its output as `redirect` says, for a
// test that acts while the run is held at a call (started on a thread of
// its own). A leak check cannot run under strace: it is switched off.
std::string traced_line(const fs::path& dir, const std::string& options, const std::string& args,
                        const std::string& trace = "/dev/null",
                        const std::string& redirect = ">/dev/null 2>&1");

// What the shell sees for the status -1.
#ifdef _WIN32
inline constexpr int exit_failed = -1;
#else
inline constexpr int exit_failed = 255;
#endif

#ifndef _WIN32
// A pseudo-terminal in raw mode, so that what the tool writes arrives
// unchanged (no CR added to each LF).
class pseudo_terminal {
public:
    pseudo_terminal() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
            return;
        }
        terminal_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
        struct termios mode {};
        if (terminal_ >= 0 && ::tcgetattr(terminal_, &mode) == 0) {
            ::cfmakeraw(&mode);
            ::tcsetattr(terminal_, TCSANOW, &mode);
        }
    }
    ~pseudo_terminal() {
        close_terminal();
        if (master_ >= 0) {
            ::close(master_);
        }
    }
    pseudo_terminal(const pseudo_terminal&) = delete;
    pseudo_terminal& operator=(const pseudo_terminal&) = delete;
    bool usable() const { return terminal_ >= 0; }
    int terminal() const { return terminal_; }
    void close_terminal() {
        if (terminal_ >= 0) {
            ::close(terminal_);
            terminal_ = -1;
        }
    }
    // What the terminal shows within `wait`: what is written by then.
    std::string read_for(std::chrono::milliseconds wait) const {
        std::string shown;
        struct pollfd ready {
            master_, POLLIN, 0
        };
        char block[4096];
        while (::poll(&ready, 1, static_cast<int>(wait.count())) > 0) {
            const ssize_t got = ::read(master_, block, sizeof block);
            if (got <= 0) {
                break;
            }
            shown.append(block, static_cast<std::size_t>(got));
        }
        return shown;
    }
    // Everything written to the terminal, once every writer has closed it.
    std::string drain() const {
        std::string shown;
        char block[4096];
        for (;;) {
            const ssize_t got = ::read(master_, block, sizeof block);
            if (got > 0) {
                shown.append(block, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                return shown;  // EIO: no writer is left
            }
        }
    }

private:
    int master_ = -1;
    int terminal_ = -1;
};
#endif

#ifdef __linux__
// A tmpfs of `size` (mount's words: "64k") on a new folder `at`, for a
// test's lifetime: unmounted however the test ends, before the scratch
// folder goes. Mounting needs root.
class tmpfs_mount {
public:
    tmpfs_mount(const fs::path& at, const char* size);
    ~tmpfs_mount();
    tmpfs_mount(const tmpfs_mount&) = delete;
    tmpfs_mount& operator=(const tmpfs_mount&) = delete;
    bool mounted() const { return mounted_; }

private:
    fs::path at_;
    bool mounted_ = false;
};

// An exFAT file system through FUSE, on a loop device over an image in
// `image_dir`, mounted on a new folder `at` for a test's lifetime: a folder
// that ignores letter case without the kernel saying so, whose two
// spellings of one name even have two inode numbers. Needs root, /dev/fuse,
// a loop device, mkfs.exfat and mount.exfat-fuse; why_not() says which is
// missing where it cannot be had.
class exfat_fuse_mount {
public:
    exfat_fuse_mount(const fs::path& image_dir, const fs::path& at);
    ~exfat_fuse_mount();
    exfat_fuse_mount(const exfat_fuse_mount&) = delete;
    exfat_fuse_mount& operator=(const exfat_fuse_mount&) = delete;
    bool mounted() const { return why_not_.empty(); }
    const std::string& why_not() const { return why_not_; }

private:
    fs::path at_;
    std::string loop_;
    std::string why_not_;
};
#endif

}  // namespace tarnel::test
