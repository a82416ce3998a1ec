#include "file_io.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tarnel::file_io {

namespace {

// One call moves at most this much; larger requests loop. Windows' _read and
// _write take an unsigned int.
constexpr std::size_t max_call = std::size_t{1} << 30;

}  // namespace

#ifdef _WIN32

int open_for_reading(const std::string& name) { return ::_open(name.c_str(), _O_RDONLY | _O_BINARY); }

int create_new(const std::string& name) {
    return ::_open(name.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}

int close_file(int fd) { return ::_close(fd); }

std::ptrdiff_t read_some(int fd, void* buffer, std::size_t size) {
    return ::_read(fd, buffer, static_cast<unsigned>(std::min(size, max_call)));
}

std::ptrdiff_t read_at(int fd, std::uint64_t offset, void* buffer, std::size_t size) {
    if (::_lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0) {
        return -1;
    }
    return read_some(fd, buffer, size);
}

namespace {

std::ptrdiff_t write_some(int fd, const char* bytes, std::size_t size) {
    return ::_write(fd, bytes, static_cast<unsigned>(std::min(size, max_call)));
}

}  // namespace

bool is_directory(int fd) {
    struct _stat64 info {};
    return ::_fstat64(fd, &info) == 0 && (info.st_mode & _S_IFDIR) != 0;
}

std::int64_t regular_file_size(int fd) {
    struct _stat64 info {};
    return ::_fstat64(fd, &info) == 0 && (info.st_mode & _S_IFREG) != 0 ? info.st_size : -1;
}

bool is_directory(const std::string& name) {
    const DWORD attributes = GetFileAttributesA(name.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

namespace {

// File identity on Windows is the volume serial number plus the file index.
bool identify(const std::string& name, BY_HANDLE_FILE_INFORMATION& info, DWORD flags) {
    HANDLE handle = CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool known = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    return known;
}

bool same_identity(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

}  // namespace

bool same_file(const std::string& first, const std::string& second) {
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    return identify(first, a, 0) && identify(second, b, 0) && same_identity(a, b);
}

bool names_file(const std::string& name, int fd) {
    BY_HANDLE_FILE_INFORMATION named{};
    BY_HANDLE_FILE_INFORMATION open{};
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    return handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &open) != 0 &&
           identify(name, named, FILE_FLAG_OPEN_REPARSE_POINT) && same_identity(named, open);
}

// Windows keeps no POSIX permission bits worth carrying over.
void keep_mode_of(const std::string&, int) {}

bool truncate_file(int fd) { return ::_chsize_s(fd, 0) == 0 && ::_lseeki64(fd, 0, SEEK_SET) == 0; }

int remove_file(const std::string& name) { return std::remove(name.c_str()) == 0 ? 0 : errno; }

int rename_replacing(const std::string& from, const std::string& to) {
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) {
        return 0;
    }
    return GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
}

std::uint64_t kernel_copy(int, std::uint64_t, int, std::uint64_t) { return 0; }

std::string scratch_name(unsigned attempt) {
    return ".tarnel-" + std::to_string(::_getpid()) + "-" + std::to_string(GetTickCount() % 100000u) + "-" +
           std::to_string(attempt) + ".part";
}

#else

int open_for_reading(const std::string& name) {
    int fd = -1;
    do {
        fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);  // a FIFO's open waits for its writer
    return fd;
}

int create_new(const std::string& name) {
    return ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

int close_file(int fd) { return ::close(fd); }

std::ptrdiff_t read_some(int fd, void* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(fd, buffer, std::min(size, max_call));
        if (got >= 0 || errno != EINTR) {
            return got;
        }
    }
}

std::ptrdiff_t read_at(int fd, std::uint64_t offset, void* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::pread(fd, buffer, std::min(size, max_call), static_cast<off_t>(offset));
        if (got >= 0 || errno != EINTR) {
            return got;
        }
    }
}

namespace {

std::ptrdiff_t write_some(int fd, const char* bytes, std::size_t size) {
    for (;;) {
        const ssize_t wrote = ::write(fd, bytes, std::min(size, max_call));
        if (wrote >= 0 || errno != EINTR) {
            return wrote;
        }
    }
}

}  // namespace

bool is_directory(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
}

std::int64_t regular_file_size(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? static_cast<std::int64_t>(info.st_size) : -1;
}

bool is_directory(const std::string& name) {
    struct stat info {};
    return ::stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool same_file(const std::string& first, const std::string& second) {
    struct stat a {};
    struct stat b {};
    return ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

namespace {

// Async-signal-safe: the interrupt handler calls it too.
bool names_file(const char* name, int fd) {
    struct stat named {};
    struct stat open {};
    return ::fstat(fd, &open) == 0 && ::lstat(name, &named) == 0 && named.st_dev == open.st_dev &&
           named.st_ino == open.st_ino;
}

}  // namespace

bool names_file(const std::string& name, int fd) { return names_file(name.c_str(), fd); }

void keep_mode_of(const std::string& name, int fd) {
    struct stat info {};
    if (::lstat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        ::fchmod(fd, info.st_mode & 07777);
    }
}

bool truncate_file(int fd) { return ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0; }

int remove_file(const std::string& name) { return ::unlink(name.c_str()) == 0 ? 0 : errno; }

int rename_replacing(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

std::uint64_t kernel_copy(int in_fd, std::uint64_t in_offset, int out_fd, std::uint64_t size) {
#if defined(__linux__)
    std::uint64_t copied = 0;
    while (copied < size) {
        auto offset = static_cast<off64_t>(in_offset + copied);
        const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(size - copied, max_call));
        const ssize_t moved = ::copy_file_range(in_fd, &offset, out_fd, nullptr, step, 0);
        if (moved < 0 && errno == EINTR) {
            continue;
        }
        if (moved <= 0) {
            break;  // unsupported here, the end of the input, or an error
        }
        copied += static_cast<std::uint64_t>(moved);
    }
    return copied;
#else
    (void)in_fd;
    (void)in_offset;
    (void)out_fd;
    (void)size;
    return 0;
#endif
}

std::string scratch_name(unsigned attempt) {
    // The process id keeps parallel runs apart; the attempt number and the
    // clock keep one run's attempts apart from a stale file of a dead run.
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return ".tarnel-" + std::to_string(::getpid()) + "-" + std::to_string(now.tv_nsec % 1000000) + "-" +
           std::to_string(attempt) + ".part";
}

#endif

bool write_all(int fd, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const std::ptrdiff_t wrote = write_some(fd, bytes, size);
        if (wrote <= 0) {
            if (wrote == 0) {
                errno = ENOSPC;  // a device that takes nothing more is full
            }
            return false;
        }
        bytes += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return true;
}

// ---------------------------------------------------------------- interrupts

namespace {

// Slots for the files an interrupt must remove: the temp file and one
// output at most are open at once. Lock-free atomics, so the handler may
// read them at any moment.
constexpr int cleanup_slots = 4;
std::atomic<const char*> cleanup_names[cleanup_slots];
std::atomic<int> cleanup_fds[cleanup_slots];

constexpr char interrupted_message[] = "\n\t** Error - Interrupted!  Unfinished files removed.\n";

void remove_registered_files() {
    for (int k = 0; k < cleanup_slots; ++k) {
        const char* name = cleanup_names[k].exchange(nullptr);
        if (name == nullptr) {
            continue;
        }
        // A name whose file is still open is removed only while it holds
        // that file: another run may have replaced it with its own.
        const int fd = cleanup_fds[k].exchange(-1);
#ifdef _WIN32
        const bool ours = fd < 0 || names_file(name, fd);
        // Windows deletes no file that is open: close it first.
        if (fd >= 0) {
            ::_close(fd);
        }
        if (ours) {
            DeleteFileA(name);
        }
#else
        if (fd < 0 || names_file(name, fd)) {
            ::unlink(name);
        }
#endif
    }
}

#ifdef _WIN32
BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
            remove_registered_files();
            ::_write(2, interrupted_message, sizeof interrupted_message - 1);
            ExitProcess(static_cast<UINT>(-1));
        default:
            return FALSE;
    }
}
#else
// Only async-signal-safe calls here: fstat, lstat, unlink, write, signal,
// raise.
extern "C" void on_signal(int signal_number) {
    remove_registered_files();
    const ssize_t ignored = ::write(2, interrupted_message, sizeof interrupted_message - 1);
    (void)ignored;
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}
#endif

}  // namespace

int register_for_cleanup(const char* name, int fd) {
    for (int k = 0; k < cleanup_slots; ++k) {
        const char* expected = nullptr;
        if (cleanup_names[k].compare_exchange_strong(expected, name)) {
            cleanup_fds[k].store(fd);
            return k;
        }
    }
    return -1;
}

void update_cleanup_fd(int slot, int fd) {
    if (slot >= 0) {
        cleanup_fds[slot].store(fd);
    }
}

void unregister_for_cleanup(int slot) {
    if (slot >= 0) {
        cleanup_names[slot].store(nullptr);
        cleanup_fds[slot].store(-1);
    }
}

namespace {

#ifndef _WIN32
// SIGPIPE: standard output's reader has gone (`| head`). The tool ends as
// any command in a pipeline does then, but cleans up first like on Ctrl-C.
constexpr int caught_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

sigset_t caught_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : caught_signals) {
        sigaddset(&set, signal_number);
    }
    return set;
}
#endif

}  // namespace

void install_interrupt_cleanup() {
#ifdef _WIN32
    SetConsoleCtrlHandler(on_console_event, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = on_signal;
    // Hold the other signals while one is handled, so the files are
    // removed once and the first signal decides how the process ends.
    action.sa_mask = caught_set();
    for (const int signal_number : caught_signals) {
        struct sigaction previous {};
        // A signal ignored by whoever started us (nohup) stays ignored.
        if (::sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
            continue;
        }
        ::sigaction(signal_number, &action, nullptr);
    }
    // A write past the file-size limit then fails with EFBIG and is
    // reported, instead of killing the process with the file left behind.
    ::signal(SIGXFSZ, SIG_IGN);
#endif
}

#ifdef _WIN32
// The console handler runs on a thread of its own; the registry's atomics
// already keep it consistent.
interrupts_held::interrupts_held() = default;
interrupts_held::~interrupts_held() = default;
#else
interrupts_held::interrupts_held() {
    const sigset_t set = caught_set();
    ::sigprocmask(SIG_BLOCK, &set, &previous_);
}
interrupts_held::~interrupts_held() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
#endif

}  // namespace tarnel::file_io
