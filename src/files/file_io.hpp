// The few file calls the tool makes, over the C runtime's descriptors, in
// binary mode, with names handed to the system as the bytes they are. The
// descriptor calls return -1 (or false) with errno set on failure;
// remove_file and rename_replacing return the errno value itself. Reads and
// writes are retried when a signal interrupts them. One source file a
// platform; the interrupt clean-up lives in interrupts.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#ifndef _WIN32
#include <signal.h>
#endif

namespace tarnel::file_io {

int open_for_reading(const std::string& name);
// Creates name, which must not exist yet, for reading and writing. A link,
// FIFO or any other file of that name makes it fail with EEXIST: nothing is
// ever opened through it.
int create_new(const std::string& name);
int close_file(int fd);

// Bytes read (0 at the end of the file), or -1.
std::ptrdiff_t read_some(int fd, void* buffer, std::size_t size);
// The same at an absolute offset, leaving the file position alone where
// the system allows it.
std::ptrdiff_t read_at(int fd, std::uint64_t offset, void* buffer, std::size_t size);
// One write call: the bytes written, or -1.
std::ptrdiff_t write_some(int fd, const char* bytes, std::size_t size);
// All of data, or false (errno set; ENOSPC for a device that takes nothing).
bool write_all(int fd, const void* data, std::size_t size);

// What is open at fd, from one fstat: a folder, and the size of a regular
// file (-1 for anything else: a pipe, a device).
struct open_file_info {
    bool directory = false;
    std::int64_t regular_size = -1;
};
open_file_info describe(int fd);
// What a name holds now, following a link: nothing, a folder, or another
// kind of file. One look-up.
enum class path_state { missing, directory, present };
path_state state_of(const std::string& name);
// True when both names lead to one existing file (a link, another spelling
// of the same path); false when either does not exist.
bool same_file(const std::string& first, const std::string& second);

// True when name itself (a link of that name is not followed) is the file
// open at fd: no other run or program has put another file there since.
// On POSIX systems it is async-signal-safe.
bool names_file(const char* name, int fd);

// Gives the file open at fd the permission bits of the regular file that
// name holds now, if it holds one (a replaced file keeps its mode).
void keep_mode_of(const std::string& name, int fd);

// Empties the file open at fd and moves its position to the start.
bool truncate_file(int fd);

// 0, or the errno of the failure.
int remove_file(const std::string& name);
// Replaces `to` by `from` in one step: a reader of `to` sees the old file or
// the new one, never a part. 0, or an errno value.
int rename_replacing(const std::string& from, const std::string& to);

// Copies up to size bytes from in_fd at in_offset to out_fd at its position
// with the kernel's file-to-file copy, where the system has one. `copied`
// may fall short of size: at the end of the input (then at_end is set), or
// where the copy cannot go on that way (not supported, an error), and the
// caller goes on with plain reads and writes, which tell which side failed.
struct kernel_copy_result {
    std::uint64_t copied = 0;
    bool at_end = false;
};
kernel_copy_result kernel_copy(int in_fd, std::uint64_t in_offset, int out_fd, std::uint64_t size);

// A name for a short-lived file in the working directory, unique to this
// process and attempt; short, so that it works next to names of any length.
std::string scratch_name(unsigned attempt);

// ---------------------------------------------------------------- interrupts

// Files that an interrupt must remove: each made file registers while it is
// not yet complete. The names must stay valid, unchanged, while registered.
// While fd is open, the name is removed only if it still names that file
// (another run may have put its own file there). Returns a slot, or -1 when
// all slots are taken (then an interrupt leaves that file behind).
int register_for_cleanup(const char* name, int fd);
void update_cleanup_fd(int slot, int fd);
void unregister_for_cleanup(int slot);

// Catches SIGINT, SIGTERM, SIGHUP and SIGPIPE (on Windows Ctrl-C,
// Ctrl-Break and the console's closing): removes the registered files, says
// so on standard error, and ends the process as that signal would (on
// Windows with -1). SIGXFSZ is ignored, so a write past the file-size limit
// fails with EFBIG like any other failed write.
void install_interrupt_cleanup();

// Holds the caught signals back for its lifetime, so that a file is never
// made without being registered, nor registered after it is gone: the
// handler then never removes a file this run did not make.
class interrupts_held {
public:
    interrupts_held();
    ~interrupts_held();
    interrupts_held(const interrupts_held&) = delete;
    interrupts_held& operator=(const interrupts_held&) = delete;

private:
#ifndef _WIN32
    sigset_t previous_{};
#endif
};

}  // namespace tarnel::file_io
