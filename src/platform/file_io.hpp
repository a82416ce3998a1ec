// The few file calls the tool makes, over the C runtime's descriptors, in
// binary mode, with names handed to the system as the bytes they are. The
// descriptor calls return -1 (or false) with errno set on failure;
// remove_file and rename_replacing return the errno value itself. Reads and
// writes are retried when a signal interrupts them. One source file a
// platform (file_io_posix.cpp, file_io_windows.cpp), which CMake picks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel::file_io {

// A folder held open, so that what the tool makes in it stays in it: every
// call that takes `in` names a file relative to the folder itself (the *at
// calls on POSIX systems), never by a path resolved again, so a folder
// moved, or swapped for a link, after it was opened changes nothing. On
// Windows, which has no such calls, the folder is held by a handle that
// shares no deletion: it cannot be renamed, removed or replaced while held,
// and its path (joined with the name) is the folder opened. With no `in`
// (nullptr), a name is a path as typed, from the working directory.
//
// A folder that was not opened (a listing's, which makes nothing, of a
// folder not made yet) names its files by its path.
class held_folder {
public:
    held_folder() = default;
    ~held_folder();
    held_folder(const held_folder&) = delete;
    held_folder& operator=(const held_folder&) = delete;
    held_folder(held_folder&& other) noexcept;
    held_folder& operator=(held_folder&& other) noexcept;

    bool is_open() const { return native_ != -1; }
    // Its path as it was opened: "" for the working directory, else ending
    // in a separator.
    const std::string& path() const { return path_; }
    // The descriptor on POSIX systems, the handle on Windows; -1 for none.
    std::intptr_t native() const { return native_; }

private:
    // Closes the descriptor or handle (the platform's own call); -1: none.
    static void release(std::intptr_t native);
    friend int open_folder(const std::string& path, held_folder& into);
    friend int open_folder_in(const held_folder& parent, const std::string& name, bool make,
                              held_folder& into);
    friend held_folder unopened_folder(std::string path);
    std::intptr_t native_ = -1;
    std::string path_;
};
// Opens path ("" for the working directory; a separator at its end), links
// followed as the user gave them, and holds it: 0, or the errno.
int open_folder(const std::string& path, held_folder& into);
// Opens the folder `name` (one part, no separator) in parent, made first
// where `make` and it is missing, and holds it. A link of that name is
// never followed (ELOOP; on Windows any reparse point), nor is any other
// file that is not a folder (ENOTDIR). 0, or the errno.
int open_folder_in(const held_folder& parent, const std::string& name, bool make, held_folder& into);
// A folder known by its path alone (see above).
held_folder unopened_folder(std::string path);

int open_for_reading(const std::string& name, const held_folder* in = nullptr);
// Creates name, which must not exist yet, for reading and writing. A link,
// FIFO or any other file of that name makes it fail with EEXIST: nothing is
// ever opened through it.
int create_new(const std::string& name, const held_folder* in = nullptr);
int close_file(int fd);

// A descriptor of one's own, closed when it goes.
class owned_fd {
public:
    owned_fd() = default;
    explicit owned_fd(int fd) : fd_(fd) {}
    ~owned_fd() { reset(); }
    owned_fd(const owned_fd&) = delete;
    owned_fd& operator=(const owned_fd&) = delete;
    owned_fd(owned_fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    owned_fd& operator=(owned_fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) {
            close_file(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_ = -1;
};

// Opens an input of the folder tool without waiting: a FIFO with no writer
// yet opens at once (its reads then wait, see read_waiting), and a file
// swapped for a FIFO after the walk never holds the run in open().
int open_for_reading_at_once(const std::string& name);
// Reads from a FIFO, pipe or device opened at once: waits for bytes, for
// the writer's end, or for a byte on wake_fd (-1: none), whichever comes
// first. Bytes read, 0 at the end, -1 with errno set; ECANCELED when
// wake_fd woke it.
std::ptrdiff_t read_waiting(int fd, void* buffer, std::size_t size, int wake_fd);

// A file with no name in folder ("" for the working directory), for an
// output that gets its name only once whole: nothing is ever left behind
// under any name, not even by SIGKILL. -1 with errno set where the system
// or the file system has no such files (the caller then makes a named
// scratch file).
int create_unnamed_in(const std::string& folder);
int create_unnamed_in(const held_folder& folder);
// Gives the unnamed file open at fd the name `name`, where no file holds
// it yet: 0, EEXIST when one does (it stays as it is), or another errno.
int name_unnamed(int fd, const std::string& name, const held_folder* in = nullptr);

// Bytes read (0 at the end of the file), or -1.
std::ptrdiff_t read_some(int fd, void* buffer, std::size_t size);
// The descriptor of standard input, made to read bytes as they are (on
// Windows it reads text by default).
int standard_input();
// Every byte of fd, to its end: 0, or the errno of a read that failed.
int read_to_end(int fd, std::string& bytes);
// Up to `most` bytes from the start of fd, read at offsets (the file
// position is left alone): fewer only where the file ends first or a read
// fails.
std::string read_start(int fd, std::size_t most);
// The same at an absolute offset, leaving the file position alone where
// the system allows it.
std::ptrdiff_t read_at(int fd, std::uint64_t offset, void* buffer, std::size_t size);
// One write call: the bytes written, or -1.
std::ptrdiff_t write_some(int fd, const char* bytes, std::size_t size);
// All of data, or false (errno set; ENOSPC for a device that takes nothing).
bool write_all(int fd, const void* data, std::size_t size);

// What a name holds now, following a link: nothing, a folder, or another
// kind of file. One look-up.
enum class path_state { missing, directory, present };
path_state state_of(const std::string& name);
// True when both names lead to one existing file (a link, another spelling
// of the same path); false when either does not exist.
bool same_file(const std::string& first, const std::string& second);

// What tells one file from another: the device and the inode number (on
// Windows the volume's serial number and the file index). Two names of one
// file (a hard link, a link followed, another spelling of the path, another
// letter case where the file system ignores it) have one identity.
struct file_identity {
    std::uint64_t device = 0;
    std::uint64_t number = 0;
    bool known = false;
    bool operator==(const file_identity& other) const {
        return known && other.known && device == other.device && number == other.number;
    }
    bool operator<(const file_identity& other) const {
        return device != other.device ? device < other.device : number < other.number;
    }
};
// What a record of a file's state is made of, from one fstat: its
// identity, its size, and the times its bytes (modified) and its inode
// (changed) last changed, in nanoseconds since the epoch. Unknown for what
// is not a regular file, and on Windows, which keeps no records.
struct file_stamp {
    file_identity identity;
    std::int64_t size = -1;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
    bool known() const { return identity.known && size >= 0; }
};
file_stamp stamp_of_open(int fd);

// What is open at fd, from one fstat: a folder, and the size of a regular
// file (-1 for anything else: a pipe, a device), and its stamp.
struct open_file_info {
    bool directory = false;
    bool regular = false;
    std::int64_t regular_size = -1;
    file_stamp stamp;
};
open_file_info describe(int fd);

// The file that name holds itself (a link is not followed); unknown when
// it holds none.
file_identity identity_of(const std::string& name, const held_folder* in = nullptr);
// The file a name leads to, a link followed (an input given by a link is
// the file it reads).
file_identity identity_followed(const std::string& name);
// The file open at fd.
file_identity identity_of_open(int fd);

// A small note kept with the file open at fd, in its extended attributes
// of the user's namespace (name is the attribute's own, "user." and all):
// set (0, or the errno: ENOTSUP where the file system keeps none, EACCES
// where the file may not be written; Windows: ENOTSUP), and read (false
// where there is none, or it is longer than most bytes). Setting it
// changes the file's change time, never its bytes or modification time.
int set_note(int fd, const char* name, std::string_view value);
bool read_note(int fd, const char* name, std::string& value, std::size_t most);

// The folder held (device and inode; on Windows the volume and the file
// index); unknown for one known by its path alone.
file_identity identity_of_folder(const held_folder& folder);

// True when name itself (a link of that name is not followed) is the file
// open at fd: no other run or program has put another file there since.
// On POSIX systems it is async-signal-safe.
bool name_holds_file(const char* name, int fd, const held_folder* in = nullptr);

// Gives the file open at fd the permission bits (0777) of the regular file
// that name holds now, if it holds one (a replaced file keeps its mode).
// Setuid, setgid and sticky never carry over to the new bytes.
void keep_mode_of(const std::string& name, int fd, const held_folder* in = nullptr);

// Empties the file open at fd and moves its position to the start.
bool truncate_file(int fd);

// 0, or the errno of the failure.
int remove_file(const std::string& name, const held_folder* in = nullptr);

// Marks the file open at fd as in use by this process for as long as it is
// open, so that remove_if_abandoned() leaves it: an exclusive flock on
// POSIX systems; on Windows the open handle does that by itself.
void hold_in_use(int fd);
// Removes the regular file name where no process holds it in use (a scratch
// file of a run that was killed): 0 (also when it is gone), EBUSY where a
// process holds it, ELOOP for a link (left alone), or the errno of the
// failure.
int remove_if_abandoned(const std::string& name, const held_folder* in = nullptr);
// Removes whatever the name holds, also a file that another run holds open
// (on Windows it is first renamed aside, as its name would otherwise stay
// until that run closes it). 0, or the errno of the failure.
int clear_name(const std::string& name, const held_folder* in = nullptr);
// Removes name only if it holds the file open at fd. The name is first
// moved to `aside` (a private name in its folder) in one step, so another
// run's file that takes the name meanwhile is never removed; a file found
// aside that is not ours goes back. 0 when ours is gone or the name held
// another file (left in place), or the errno of the failure. On POSIX
// systems it is async-signal-safe.
//
// A name found missing while our file still has a name and is not being
// deleted means that another run holds our file aside for its own look:
// it comes back a moment later, and is looked for again after each pause of
// a millisecond, for about own_file_wait_ms. Without that, the other run
// would put it back after this run had ended, and leave it there.
int remove_if_ours(const char* name, const char* aside, int fd, const held_folder* in = nullptr);
inline constexpr long own_file_wait_ms = 1000;
// Replaces `to` by `from` in one step: a reader of `to` sees the old file or
// the new one, never a part. 0, or an errno value.
int rename_replacing(const std::string& from, const std::string& to, const held_folder* in = nullptr);
// Gives `from` the name `to` only if no file holds `to`: 0, EEXIST when one
// does (it is left as it is), or another errno value. In one step where the
// file system can (RENAME_NOREPLACE, a hard link); elsewhere (FAT) the name
// is claimed first with an exclusively created empty placeholder, which is
// visible under `to` until the rename replaces it: hold interrupts around.
int rename_not_replacing(const std::string& from, const std::string& to, const held_folder* in = nullptr);
// Exchanges the files under two names in one step (either may be of any
// kind): 0, ENOTSUP where the system or the file system cannot, or another
// errno value.
int exchange_names(const std::string& a, const std::string& b, const held_folder* in = nullptr);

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

// Whether a failure to make a file or folder in a folder is the folder's
// own, the same for every file made there: its permissions, a read-only
// file system, no space or quota left.
bool refuses_every_file(int error_number);

// Makes a folder; one that exists already is fine. 0, or the errno.
int make_folder(const std::string& name);
// What a name holds, looked at without opening it: a link is followed to
// tell what it leads to (one that leads nowhere is `other`).
struct name_look {
    enum class kind { nothing, regular, folder, other };
    kind type = kind::nothing;
    file_identity itself;   // the name's own file (a link is not followed)
    file_identity reached;  // what it leads to (a link followed)
};
name_look look_at_name(const std::string& name, const held_folder* in = nullptr);

// Opens the regular file that name holds (a link followed) for reading,
// never waiting: a FIFO or device found there (put there meanwhile) is not
// read, and gives -1 with errno EINVAL; anything else that fails, -1 with
// its errno. stamp, where given, gets the file's state from the same look
// (file_stamp: unknown on Windows).
int open_regular_at_once(const std::string& name, const held_folder* in = nullptr,
                         file_stamp* stamp = nullptr);
// The same, shared for deletion: the file can be moved and removed while it
// is open (on Windows a file opened otherwise cannot), for a removal that
// holds the file it judged (remove_if_ours).
int open_regular_to_remove(const std::string& name, const held_folder* in = nullptr);

// Whether Windows keeps name (the last part of a path) for a device: its
// part before the first dot, without the spaces that end it, is CON, PRN,
// AUX, NUL, CONIN$, CONOUT$, COM1-9 or LPT1-9 (also with the superscript
// digits 1, 2, 3), in any case. The same answer on every platform.
bool names_a_windows_device(std::string_view name);

// Whether this system keeps the last part of path for a device, so that
// nothing is ever opened as a file under it: names_a_windows_device on
// Windows; never elsewhere.
bool reserved_for_device(const std::string& path);

// The scratch files of the tool, recognised by their exact shape (N: 1 to
// 20 decimal digits):
//   .tarnel-N-N-N.part     an output staged under a name (scratch_name)
//   .tarnel-N-N-N-N.tmp    a private name (private_name_in)
//   .tarnel-N-N-N.gone     a file moved aside to be removed (aside_name_for)
//   .tarnel-N-N-case.tmp   the trial of a folder's letter case (probe_ignores_case)
// The folder tool never takes one as an input; its sweep removes the .part
// and .tmp ones that no run holds.
enum class scratch_shape { none, part, private_tmp, aside, case_probe };
scratch_shape scratch_shape_of(std::string_view name);
// The process id a scratch name starts with (its first N); 0 for none.
unsigned long scratch_owner(std::string_view name);
// Whether a process of that id runs now (its probe, made without being
// held open, may be in use).
bool process_runs(unsigned long pid);
// This process's id, as the scratch shapes hold it.
unsigned long this_process();

// Whether the names in folder ignore letter case, found by trying: a file
// of the case probe's shape is made in it, looked up under its name with
// the letters' case swapped, and removed. folder_ignores_case() first,
// which says so without a trial where the system does. Where no file can
// be made there, that answer alone.
bool probe_ignores_case(const held_folder& folder);

// folder ("" for the working directory) as the system resolves it: an
// absolute path, links followed, "." and ".." gone, ending in a separator;
// the folder as given where it cannot be resolved.
std::string resolved_folder(const std::string& folder);

// What two output names compare by: equal keys name one file. On Windows,
// whose names ignore letter case, letters are folded as the system folds
// them (any script, not only A-Z) and '/' is '\\'. Elsewhere the name
// itself, or, where `folds` (a folder that ignores case), its letters
// folded to lower case character by character.
std::string name_key(const std::string& name, bool folds = false);
// Whether the names in folder ("" for the working directory) ignore letter
// case: always on Windows; on Linux a FAT or exFAT mount, or a folder with
// ext4's or F2FS's case folding.
bool folder_ignores_case(const std::string& folder);
bool folder_ignores_case(const held_folder& folder);

// The entries of a folder, without "." and "..", in the system's order.
// A link to a regular file is a file; any other link (a junction on
// Windows) is a link, never what it leads to.
struct folder_entry {
    enum class kind { file, folder, link, other };
    std::string name;
    kind type = kind::other;
    std::uint64_t size = 0;  // of a regular file
    file_identity identity;  // of a regular file (a link followed), where the listing tells it
};
// 0, or the errno of a folder that could not be read (entries then holds
// those read before).
// With `wanted`, only the entries whose names it takes are looked at and
// kept (a folder of a hundred thousand outputs holds a few of interest);
// names_seen, where given, counts every name read, taken or not.
int list_folder(const std::string& folder, std::vector<folder_entry>& entries,
                bool (*wanted)(std::string_view name) = nullptr, std::size_t* names_seen = nullptr);
int list_folder(const held_folder& folder, std::vector<folder_entry>& entries,
                bool (*wanted)(std::string_view name) = nullptr, std::size_t* names_seen = nullptr);
// path with each separator written as path_separator, so that a path the
// tool shows has one kind of them (on Windows a slash becomes a backslash).
std::string with_one_separator(std::string path);
// How many bytes at the start of path name the root it hangs from: its
// leading separators, and on Windows also a drive ("C:") or a share
// (\\server\share). 0 for a relative path.
std::size_t root_length(const std::string& path);

// What joins a folder and a name in paths the tool makes.
extern const char path_separator;
// Whether c separates the parts of a path here: '/' on POSIX systems (a
// backslash is a character of a name there), '/' and '\\' on Windows.
bool is_separator(char c);

// A name for a short-lived file in the working directory, unique to this
// process and attempt; short, so that it works next to names of any length.
std::string scratch_name(unsigned attempt);
// The folder part of a name as typed, with its last separator ("" for none).
std::string folder_of(const std::string& name);
// The rest: the name itself, as the calls in its held folder take it.
std::string name_in_folder(const std::string& name);
// A private name in folder ("" for the working directory), for a file of
// this process that no one else is to use: unique to this process, to
// `owner` (as for aside_name_for) and to the attempt.
std::string private_name_in(const std::string& folder, const void* owner, unsigned attempt);
// A private name beside `name`, in its folder, for moving it aside. Unique
// to this process and to `owner`, any object that lives as long as the
// name is in use: two threads of one process never share one.
std::string aside_name_for(const std::string& name, const void* owner);

}  // namespace tarnel::file_io
