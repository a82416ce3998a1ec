// The file calls on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <wctype.h>
#if defined(__linux__)
#include <linux/fs.h>
#endif
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

#include "platform/file_io.hpp"
#include "platform/utf8_encode.hpp"

// Sizes and offsets past 2 GiB go through off_t (open, fstat, pread,
// lseek): a 32-bit build must have the build's _FILE_OFFSET_BITS=64.
static_assert(sizeof(off_t) >= 8, "off_t must be 64 bits wide: build with _FILE_OFFSET_BITS=64");

namespace tarnel::file_io {

namespace {

// One call moves at most this much; larger requests loop (Linux moves at
// most about 2 GiB in one call).
constexpr std::size_t max_call = std::size_t{1} << 30;

// What an *at call takes for name in `in`: the folder's descriptor and the
// name itself; the working directory and the path, for none or a folder
// known by its path. It keeps its own copy of the name.
class at {
public:
    at(const held_folder* in, const std::string& name)
        : name_(in != nullptr && !in->is_open() ? in->path() + name : name) {
        if (in != nullptr && in->is_open()) {
            dir = static_cast<int>(in->native());
        }
    }
    const char* name() const { return name_.c_str(); }
    int dir = AT_FDCWD;

private:
    std::string name_;
};

// The same without allocating, for the calls an interrupt handler makes:
// the files it removes are made in open folders, or named by their paths.
int dir_of(const held_folder* in) {
    return in != nullptr && in->is_open() ? static_cast<int>(in->native()) : AT_FDCWD;
}

}  // namespace

void held_folder::release(std::intptr_t native) {
    if (native != -1) {
        ::close(static_cast<int>(native));
    }
}

int open_folder(const std::string& path, held_folder& into) {
    const int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    into = held_folder();
    into.native_ = fd;
    into.path_ = path;
    return 0;
}

int open_folder_in(const held_folder& parent, const std::string& name, bool make, held_folder& into) {
    const at where(&parent, name);
    if (make && ::mkdirat(where.dir, where.name(), 0777) != 0 && errno != EEXIST) {
        return errno;
    }
    // O_NOFOLLOW: a link of the name fails (ELOOP), O_DIRECTORY: so does
    // any other file that is not a folder.
    const int fd = ::openat(where.dir, where.name(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Linux says ENOTDIR for a link there too: told apart, as a link
        // is what the caller names.
        const int error_number = errno;
        struct stat info {};
        return ::fstatat(where.dir, where.name(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)
                   ? ELOOP
                   : error_number;
    }
    into = held_folder();
    into.native_ = fd;
    into.path_ = parent.path() + name + '/';
    return 0;
}

int open_for_reading(const std::string& name, const held_folder* in) {
    const at where(in, name);
    int fd = -1;
    do {
        fd = ::openat(where.dir, where.name(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);  // a FIFO's open waits for its writer
    return fd;
}

int create_new(const std::string& name, const held_folder* in) {
    const at where(in, name);
    return ::openat(where.dir, where.name(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

int close_file(int fd) { return ::close(fd); }

int open_for_reading_at_once(const std::string& name) {
    return ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

std::ptrdiff_t read_waiting(int fd, void* buffer, std::size_t size, int wake_fd) {
    for (;;) {
        // Linux reports a FIFO's hang-up only once a writer has come and
        // gone: until one comes, poll waits, where a read would see an end.
        struct pollfd watched[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
        const int ready = ::poll(watched, wake_fd >= 0 ? 2 : 1, -1);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;  // a signal: the wake byte, if it was ours, says so
            }
            return -1;
        }
        if (wake_fd >= 0 && watched[1].revents != 0) {
            errno = ECANCELED;
            return -1;
        }
        const ssize_t got = ::read(fd, buffer, std::min(size, max_call));
        if (got >= 0 || (errno != EINTR && errno != EAGAIN)) {
            return got;
        }
    }
}

int create_unnamed_in(const std::string& folder) {
#if defined(O_TMPFILE)
    return ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
#else
    (void)folder;
    errno = EOPNOTSUPP;
    return -1;
#endif
}

int create_unnamed_in(const held_folder& folder) {
#if defined(O_TMPFILE)
    if (!folder.is_open()) {
        return create_unnamed_in(folder.path());
    }
    return ::openat(static_cast<int>(folder.native()), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
#else
    (void)folder;
    errno = EOPNOTSUPP;
    return -1;
#endif
}

int name_unnamed(int fd, const std::string& name, const held_folder* in) {
    // Through /proc: linkat's AT_EMPTY_PATH asks for a privilege that the
    // link of the descriptor's own entry does not.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const at where(in, name);
    return ::linkat(AT_FDCWD, self.c_str(), where.dir, where.name(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

std::ptrdiff_t read_some(int fd, void* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(fd, buffer, std::min(size, max_call));
        if (got >= 0 || errno != EINTR) {
            return got;
        }
    }
}

int standard_input() { return 0; }

std::ptrdiff_t read_at(int fd, std::uint64_t offset, void* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::pread(fd, buffer, std::min(size, max_call), static_cast<off_t>(offset));
        if (got >= 0 || errno != EINTR) {
            return got;
        }
    }
}

std::ptrdiff_t write_some(int fd, const char* bytes, std::size_t size) {
    for (;;) {
        const ssize_t wrote = ::write(fd, bytes, std::min(size, max_call));
        if (wrote >= 0 || errno != EINTR) {
            return wrote;
        }
    }
}

namespace {
file_stamp stamp_from(const struct stat& info);
}

open_file_info describe(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return {};
    }
    return {S_ISDIR(info.st_mode), S_ISREG(info.st_mode),
            S_ISREG(info.st_mode) ? static_cast<std::int64_t>(info.st_size) : -1, stamp_from(info)};
}

path_state state_of(const std::string& name) {
    struct stat info {};
    if (::stat(name.c_str(), &info) != 0) {
        return path_state::missing;
    }
    return S_ISDIR(info.st_mode) ? path_state::directory : path_state::present;
}

bool same_file(const std::string& first, const std::string& second) {
    struct stat a {};
    struct stat b {};
    return ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

namespace {

file_identity identity_from(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino), true};
}

file_stamp stamp_from(const struct stat& info) {
    if (!S_ISREG(info.st_mode)) {
        return {};
    }
    const auto ns = [](const struct timespec& at) {
        return static_cast<std::int64_t>(at.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(at.tv_nsec);
    };
    return {identity_from(info), static_cast<std::int64_t>(info.st_size), ns(info.st_mtim), ns(info.st_ctim)};
}

}  // namespace

file_identity identity_of(const std::string& name, const held_folder* in) {
    const at where(in, name);
    struct stat info {};
    return ::fstatat(where.dir, where.name(), &info, AT_SYMLINK_NOFOLLOW) == 0 ? identity_from(info)
                                                                               : file_identity{};
}

file_identity identity_followed(const std::string& name) {
    struct stat info {};
    return ::stat(name.c_str(), &info) == 0 ? identity_from(info) : file_identity{};
}

file_identity identity_of_open(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? identity_from(info) : file_identity{};
}

file_stamp stamp_of_open(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? stamp_from(info) : file_stamp{};
}

int set_note(int fd, const char* name, std::string_view value) {
    return ::fsetxattr(fd, name, value.data(), value.size(), 0) == 0 ? 0 : errno;
}

bool read_note(int fd, const char* name, std::string& value, std::size_t most) {
    value.resize(most);
    const ssize_t got = ::fgetxattr(fd, name, value.data(), value.size());
    if (got < 0) {
        value.clear();
        return false;
    }
    value.resize(static_cast<std::size_t>(got));
    return true;
}

file_identity identity_of_folder(const held_folder& folder) {
    return folder.is_open() ? identity_of_open(static_cast<int>(folder.native())) : file_identity{};
}

// Async-signal-safe: the interrupt handler calls it too.
bool name_holds_file(const char* name, int fd, const held_folder* in) {
    struct stat named {};
    struct stat open {};
    return ::fstat(fd, &open) == 0 && ::fstatat(dir_of(in), name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

void keep_mode_of(const std::string& name, int fd, const held_folder* in) {
    const at where(in, name);
    struct stat info {};
    if (::fstatat(where.dir, where.name(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)) {
        ::fchmod(fd, info.st_mode & 0777);
    }
}

bool truncate_file(int fd) { return ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0; }

int remove_file(const std::string& name, const held_folder* in) {
    const at where(in, name);
    return ::unlinkat(where.dir, where.name(), 0) == 0 ? 0 : errno;
}

int clear_name(const std::string& name, const held_folder* in) { return remove_file(name, in); }

void hold_in_use(int fd) { ::flock(fd, LOCK_EX | LOCK_NB); }

int remove_if_abandoned(const std::string& name, const held_folder* in) {
    const at where(in, name);
    const int fd = ::openat(where.dir, where.name(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? 0 : errno;
    }
    struct stat info {};
    int error_number = 0;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error_number = ELOOP;  // not a file of ours: left alone
    } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error_number = errno == EWOULDBLOCK ? EBUSY : errno;
    } else if (name_holds_file(where.name(), fd, where.dir == AT_FDCWD ? nullptr : in) &&
               ::unlinkat(where.dir, where.name(), 0) != 0) {
        error_number = errno == ENOENT ? 0 : errno;
    }
    ::close(fd);
    return error_number;
}

// Async-signal-safe: the interrupt handler calls it too.
int remove_if_ours(const char* name, const char* aside, int fd, const held_folder* in) {
    const int dir = dir_of(in);
    for (long paused_ms = 0; ::renameat(dir, name, dir, aside) != 0; ++paused_ms) {
        if (errno != ENOENT) {
            return errno;
        }
        // Gone already is what was wanted: a file with no name left.
        struct stat open {};
        if (::fstat(fd, &open) != 0 || open.st_nlink == 0 || paused_ms >= own_file_wait_ms) {
            return 0;
        }
        const struct timespec pause { 0, 1000000L };
        ::nanosleep(&pause, nullptr);
    }
    if (name_holds_file(aside, fd, in)) {
        if (::unlinkat(dir, aside, 0) == 0) {
            return 0;
        }
        // It stays: back under its own name, where the report says it is,
        // not under a private name nobody knows of.
        const int error_number = errno;
        ::renameat(dir, aside, dir, name);
        return error_number;
    }
    // Another run's file took the name after ours went: it goes back.
    return ::renameat(dir, aside, dir, name) == 0 ? 0 : errno;
}

int rename_replacing(const std::string& from, const std::string& to, const held_folder* in) {
    const at source(in, from);
    const at target(in, to);
    return ::renameat(source.dir, source.name(), target.dir, target.name()) == 0 ? 0 : errno;
}

int exchange_names(const std::string& a, const std::string& b, const held_folder* in) {
#if defined(__linux__)
    const at first(in, a);
    const at second(in, b);
    if (::renameat2(first.dir, first.name(), second.dir, second.name(), RENAME_EXCHANGE) == 0) {
        return 0;
    }
    return errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ? ENOTSUP : errno;
#else
    (void)a;
    (void)b;
    (void)in;
    return ENOTSUP;
#endif
}

int rename_not_replacing(const std::string& from_name, const std::string& to_name, const held_folder* in) {
    const at from(in, from_name);
    const at to(in, to_name);
#if defined(__linux__)
    if (::renameat2(from.dir, from.name(), to.dir, to.name(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
#endif
    // A file system without that flag: a hard link is made only where the
    // name is free, in one step too.
    if (::linkat(from.dir, from.name(), to.dir, to.name(), 0) == 0) {
        ::unlinkat(from.dir, from.name(), 0);
        return 0;
    }
    if (errno == EEXIST) {
        return EEXIST;
    }
    // Without hard links either (FAT): the name is first claimed with an
    // empty placeholder of our own, created exclusively, so that from here
    // on a writer that creates exclusively, or looks first, is refused. The
    // output then takes the name only while it still holds that placeholder
    // (same device and inode). A program that opens the existing name
    // without O_EXCL between our look and our rename writes into the
    // placeholder, and those bytes are replaced: that window is the one
    // that such a file system leaves.
    const int claim = ::openat(to.dir, to.name(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (claim < 0) {
        return errno;  // EEXIST: the name holds a file, which stays
    }
    struct stat placeholder {};
    const bool described = ::fstat(claim, &placeholder) == 0;
    ::close(claim);
    struct stat now {};
    if (!described || ::fstatat(to.dir, to.name(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        now.st_dev != placeholder.st_dev || now.st_ino != placeholder.st_ino) {
        // Another program removed our placeholder and put its own file
        // there: it stays.
        return EEXIST;
    }
    if (::renameat(from.dir, from.name(), to.dir, to.name()) == 0) {
        return 0;
    }
    const int error_number = errno;
    if (::fstatat(to.dir, to.name(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == placeholder.st_dev &&
        now.st_ino == placeholder.st_ino) {
        ::unlinkat(to.dir, to.name(), 0);
    }
    return error_number;
}

kernel_copy_result kernel_copy(int in_fd, std::uint64_t in_offset, int out_fd, std::uint64_t size) {
    kernel_copy_result result;
#if defined(__linux__)
    while (result.copied < size) {
        auto offset = static_cast<off64_t>(in_offset + result.copied);
        const std::size_t step =
            static_cast<std::size_t>(std::min<std::uint64_t>(size - result.copied, max_call));
        const ssize_t moved = ::copy_file_range(in_fd, &offset, out_fd, nullptr, step, 0);
        if (moved < 0 && errno == EINTR) {
            continue;
        }
        if (moved == 0) {
            result.at_end = true;
            break;
        }
        if (moved < 0) {
            break;  // unsupported here, or an error: the caller's reads and writes tell
        }
        result.copied += static_cast<std::uint64_t>(moved);
    }
#else
    (void)in_fd;
    (void)in_offset;
    (void)out_fd;
    (void)size;
#endif
    return result;
}

const char path_separator = '/';

bool is_separator(char c) { return c == '/'; }

std::size_t root_length(const std::string& path) {
    std::size_t at = 0;
    while (at < path.size() && path[at] == '/') {
        ++at;
    }
    return at;
}

namespace {

int list_open_folder(DIR* dir, std::vector<folder_entry>& entries, bool (*wanted)(std::string_view),
                     std::size_t* names_seen);

}  // namespace

int list_folder(const std::string& folder, std::vector<folder_entry>& entries,
                bool (*wanted)(std::string_view), std::size_t* names_seen) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return errno;
    }
    return list_open_folder(dir, entries, wanted, names_seen);
}

int list_folder(const held_folder& folder, std::vector<folder_entry>& entries,
                bool (*wanted)(std::string_view), std::size_t* names_seen) {
    if (!folder.is_open()) {
        return list_folder(folder.path().empty() ? "." : folder.path(), entries, wanted, names_seen);
    }
    // A descriptor of its own, read from the start: the held one keeps its
    // place for the calls made relative to it.
    const int fd = ::openat(static_cast<int>(folder.native()), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        const int error_number = errno;
        ::close(fd);
        return error_number;
    }
    return list_open_folder(dir, entries, wanted, names_seen);
}

namespace {

int list_open_folder(DIR* dir, std::vector<folder_entry>& entries, bool (*wanted)(std::string_view),
                     std::size_t* names_seen) {
    const int dir_fd = ::dirfd(dir);
    int error_number = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            error_number = errno;
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        if (names_seen != nullptr) {
            ++*names_seen;
        }
        if (wanted != nullptr && !wanted(name)) {
            continue;
        }
        folder_entry found{name, folder_entry::kind::other, 0, {}};
        struct stat info {};
        if (::fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISREG(info.st_mode)) {
                found.type = folder_entry::kind::file;
                found.size = static_cast<std::uint64_t>(info.st_size);
                found.identity = identity_from(info);
            } else if (S_ISDIR(info.st_mode)) {
                found.type = folder_entry::kind::folder;
            } else if (S_ISLNK(info.st_mode)) {
                // A link to a regular file is that file; any other link
                // is not followed.
                struct stat target {};
                const bool regular =
                    ::fstatat(dir_fd, entry->d_name, &target, 0) == 0 && S_ISREG(target.st_mode);
                found.type = regular ? folder_entry::kind::file : folder_entry::kind::link;
                found.size = regular ? static_cast<std::uint64_t>(target.st_size) : 0;
                found.identity = regular ? identity_from(target) : file_identity{};
            }
        }
        entries.push_back(std::move(found));
    }
    ::closedir(dir);
    return error_number;
}

}  // namespace

bool refuses_every_file(int error_number) {
    return error_number == EACCES || error_number == EROFS || error_number == ENOSPC ||
           error_number == EDQUOT;
}

int make_folder(const std::string& name) {
    if (::mkdir(name.c_str(), 0777) == 0) {
        return 0;
    }
    const int error_number = errno;
    return error_number == EEXIST && state_of(name) == path_state::directory ? 0 : error_number;
}

std::string name_key(const std::string& name, bool folds) {
    if (!folds) {
        return name;
    }
    // Character by character, in UTF-8 (a byte that starts no character
    // of it is kept as it is), by the C library's simple lower-casing.
    static const locale_t utf8_locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    std::string key;
    key.reserve(name.size());
    for (std::size_t at = 0; at < name.size();) {
        const auto lead = static_cast<unsigned char>(name[at]);
        const std::size_t length = lead < 0x80           ? 1
                                   : (lead >> 5) == 0x6  ? 2
                                   : (lead >> 4) == 0xE  ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 0;
        char32_t c = length == 1   ? lead
                     : length == 2 ? lead & 0x1Fu
                     : length == 3 ? lead & 0x0Fu
                                   : lead & 0x07u;
        bool whole = length > 0 && at + length <= name.size();
        for (std::size_t k = 1; whole && k < length; ++k) {
            const auto next = static_cast<unsigned char>(name[at + k]);
            whole = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3Fu);
        }
        if (!whole || utf8_locale == nullptr) {
            key += static_cast<char>(std::tolower(lead));
            ++at;
            continue;
        }
        utf8::append(key, static_cast<std::uint32_t>(::towlower_l(static_cast<wint_t>(c), utf8_locale)));
        at += length;
    }
    return key;
}

namespace {

// Says so from the file system's kind, or from the folder's own flag.
bool open_folder_ignores_case(int fd) {
#if defined(__linux__)
    struct statfs system {};
    if (::fstatfs(fd, &system) == 0) {
        constexpr long fat = 0x4d44;        // MSDOS_SUPER_MAGIC
        constexpr long exfat = 0x2011BAB0;  // EXFAT_SUPER_MAGIC
        if (static_cast<long>(system.f_type) == fat || static_cast<long>(system.f_type) == exfat) {
            return true;
        }
    }
    int flags = 0;
    constexpr int casefold = 0x40000000;  // FS_CASEFOLD_FL
    return ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & casefold) != 0;
#else
    (void)fd;
    return false;
#endif
}

}  // namespace

bool folder_ignores_case(const std::string& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool folds = open_folder_ignores_case(fd);
    ::close(fd);
    return folds;
}

bool folder_ignores_case(const held_folder& folder) {
    return folder.is_open() ? open_folder_ignores_case(static_cast<int>(folder.native()))
                            : folder_ignores_case(folder.path());
}

bool probe_ignores_case(const held_folder& folder) {
    if (folder_ignores_case(folder)) {
        return true;
    }
    // Three calls: the probe made (mknod makes a regular file without
    // opening it), looked up with its letters' case swapped, removed.
    static std::atomic<unsigned> probes{0};
    const std::string stem =
        ".tarnel-" + std::to_string(::getpid()) + "-" + std::to_string(probes.fetch_add(1));
    const at probe(&folder, stem + "-case.tmp");
    if (::mknodat(probe.dir, probe.name(), S_IFREG | 0600, 0) != 0) {
        const int made =
            ::openat(probe.dir, probe.name(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (made < 0) {
            return false;  // nothing can be made here: nothing will be written either
        }
        ::close(made);
    }
    struct stat info {};
    const at swapped(&folder, ".TARNEL" + stem.substr(7) + "-CASE.TMP");
    const bool folds = ::fstatat(swapped.dir, swapped.name(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    ::unlinkat(probe.dir, probe.name(), 0);
    return folds;
}

unsigned long this_process() { return static_cast<unsigned long>(::getpid()); }

int open_regular_to_remove(const std::string& name, const held_folder* in) {
    return open_regular_at_once(name, in);
}

bool process_runs(unsigned long pid) {
    // Not above pid_t's range: kill() takes a negative id as a group.
    return pid != 0 && pid <= static_cast<unsigned long>(std::numeric_limits<pid_t>::max()) &&
           (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

name_look look_at_name(const std::string& name, const held_folder* in) {
    const at where(in, name);
    name_look look;
    struct stat own {};
    if (::fstatat(where.dir, where.name(), &own, AT_SYMLINK_NOFOLLOW) != 0) {
        return look;
    }
    look.itself = identity_from(own);
    struct stat reached = own;
    if (S_ISLNK(own.st_mode) && ::fstatat(where.dir, where.name(), &reached, 0) != 0) {
        look.type = name_look::kind::other;  // a link that leads nowhere
        return look;
    }
    look.reached = identity_from(reached);
    look.type = S_ISREG(reached.st_mode)   ? name_look::kind::regular
                : S_ISDIR(reached.st_mode) ? name_look::kind::folder
                                           : name_look::kind::other;
    return look;
}

int open_regular_at_once(const std::string& name, const held_folder* in, file_stamp* stamp) {
    // O_NONBLOCK: a FIFO opens without waiting for a writer, and is then
    // told apart by fstat before a byte is read.
    const at where(in, name);
    const int fd = ::openat(where.dir, where.name(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    if (stamp != nullptr) {
        *stamp = stamp_from(info);
    }
    return fd;
}

std::string resolved_folder(const std::string& folder) {
    char* resolved = ::realpath(folder.empty() ? "." : folder.c_str(), nullptr);
    if (resolved == nullptr) {
        return folder;
    }
    std::string path(resolved);
    std::free(resolved);
    return path.back() == '/' ? path : path + '/';
}

bool reserved_for_device(const std::string& path) {
    (void)path;
    return false;
}

std::string folder_of(const std::string& name) {
    const std::size_t last = name.rfind('/');
    return last == std::string::npos ? std::string() : name.substr(0, last + 1);
}

std::string scratch_name(unsigned attempt) {
    // The process id keeps parallel runs apart; the attempt number and the
    // clock keep one run's attempts apart from a stale file of a dead run.
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return ".tarnel-" + std::to_string(::getpid()) + "-" + std::to_string(now.tv_nsec % 1000000) + "-" +
           std::to_string(attempt) + ".part";
}

namespace {

// "<folder>.tarnel-<pid>-<owner>-<clock>": the process id keeps processes
// apart, the owner's address a process's threads, the clock a dead run's
// stale file.
std::string private_stem(const std::string& folder, const void* owner) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return folder + ".tarnel-" + std::to_string(::getpid()) + "-" +
           std::to_string(reinterpret_cast<std::uintptr_t>(owner)) + "-" +
           std::to_string(now.tv_nsec % 1000000);
}

}  // namespace

std::string private_name_in(const std::string& folder, const void* owner, unsigned attempt) {
    return private_stem(folder, owner) + "-" + std::to_string(attempt) + ".tmp";
}

std::string aside_name_for(const std::string& name, const void* owner) {
    return private_stem(folder_of(name), owner) + ".gone";
}

}  // namespace tarnel::file_io
