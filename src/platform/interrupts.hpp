// The interrupt clean-up: the registry of files that an interrupt must
// remove (interrupts.cpp) and the handlers that remove them, one source file
// a platform (interrupts_posix.cpp, interrupts_windows.cpp).
#pragma once

#include <cstddef>
#include <string_view>

namespace tarnel::file_io {
class held_folder;
}

namespace tarnel::interrupts {

// Runs of one input that a process may have going at once (the folder
// tool's workers), and the files one run may have unfinished at a time
// (tarnel_extract's temp file and its output; a worker's staged output and
// its scratch name): the registry holds that many, so no file a run makes
// is ever left out of it.
inline constexpr int max_runs_at_once = 64;
inline constexpr int files_per_run = 2;

// Files that an interrupt must remove: each made file registers while it is
// not yet complete. The names must stay valid, unchanged, while registered.
// With an aside name, while fd is open, the name is removed only if it
// still names that file (another run may have put its own file there; see
// file_io::remove_if_ours). Returns a slot, or -1 when all slots are taken
// (then an interrupt leaves that file behind).
// The names are in `in`, a folder held open (see file_io::held_folder), or
// paths where it is nullptr; the folder must outlive the registration.
int register_file(const char* name, const char* aside, int fd, const file_io::held_folder* in = nullptr);
void update_fd(int slot, int fd);
void unregister_file(int slot);
// Told once the file of a slot is made. A handler runs on one thread while
// the others go on: where one has begun to remove the registered files (the
// process is ending), a file made since it looked is removed here at once,
// and this thread waits for the end, so that no file outlives the process.
void confirm_made(int slot);

// Catches SIGINT, SIGTERM, SIGHUP and SIGPIPE (on Windows Ctrl-C,
// Ctrl-Break and the console's closing): removes the registered files,
// writes `message` to standard error, and ends the process as that signal
// would (on Windows with -1). `message` must live as long as the process.
// SIGXFSZ is ignored, so a write past the file-size limit fails with EFBIG
// like any other failed write.
void install_cleanup(std::string_view message);

// For a run of many inputs: the first of those signals only asks the run to
// stop (stop_requested() then says so; the run finishes or removes what it
// has begun and ends by itself), and a second one is handled as
// install_cleanup's are, writing `message`. SIGPIPE (the reader of the
// listing has gone) removes the unfinished files and ends the process at
// once, quietly, as the commands around it end.
void install_stop_request(std::string_view message);
bool stop_requested();
// A descriptor that becomes readable when that first signal has come, for a
// wait that cannot be asked between steps (a FIFO with nothing to read) to
// poll beside what it waits for; -1 where there is none.
int stop_wake_fd();

// Holds the caught signals back for its lifetime, so that a file is never
// made without being registered, nor registered after it is gone: the
// handler then never removes a file this run did not make.
class held {
public:
    static constexpr std::size_t mask_size = 256;

    held();
    ~held();
    held(const held&) = delete;
    held& operator=(const held&) = delete;

private:
    // The signal mask from before, as the platform keeps it (a sigset_t
    // on POSIX systems, which interrupts_posix.cpp checks fits).
    alignas(alignof(long)) unsigned char previous_[mask_size]{};
};

}  // namespace tarnel::interrupts
