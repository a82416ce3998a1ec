// The file calls on Windows, over the C runtime's descriptors (binary mode).
// Names are the tool's UTF-8 text (windows_text.hpp) and go to the wide
// API, so any name the system can hold opens.
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>

#include "files/file_io.hpp"
#include "files/windows_text.hpp"

namespace tarnel::file_io {

namespace {

// One call moves at most this much; larger requests loop. Windows' _read and
// _write take an unsigned int.
constexpr std::size_t max_call = std::size_t{1} << 30;

// Converts the tool's UTF-8 name to UTF-16 for the wide Windows calls below.
std::wstring wide(const std::string& name) { return windows_text::wide_from_utf8(name); }

}  // namespace

int open_for_reading(const std::string& name) { return ::_wopen(wide(name).c_str(), _O_RDONLY | _O_BINARY); }

int create_new(const std::string& name) {
    // _O_EXCL makes the open fail with EEXIST when anything already has the name; _S_IREAD |
    // _S_IWRITE leaves the new file writable.
    return ::_wopen(wide(name).c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}

int close_file(int fd) { return ::_close(fd); }

std::ptrdiff_t read_some(int fd, void* buffer, std::size_t size) {
    // Capping at max_call keeps the cast to unsigned exact: a 3 GiB request reads at most 1 GiB,
    // and the caller loops on the short count.
    return ::_read(fd, buffer, static_cast<unsigned>(std::min(size, max_call)));
}

std::ptrdiff_t read_at(int fd, std::uint64_t offset, void* buffer, std::size_t size) {
    // The seek moves the shared file position, so afterwards the position is offset plus the bytes
    // read.
    if (::_lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0) {
        return -1;
    }
    return read_some(fd, buffer, size);
}

std::ptrdiff_t write_some(int fd, const char* bytes, std::size_t size) {
    return ::_write(fd, bytes, static_cast<unsigned>(std::min(size, max_call)));
}

open_file_info describe(int fd) {
    struct _stat64 info {};
    if (::_fstat64(fd, &info) != 0) {
        // A failed fstat reports neither a folder nor a regular size.
        return {};
    }
    return {(info.st_mode & _S_IFDIR) != 0, (info.st_mode & _S_IFREG) != 0 ? info.st_size : -1};
}

path_state state_of(const std::string& name) {
    // Any failed look-up, not only a missing name, is reported as missing.
    const DWORD attributes = GetFileAttributesW(wide(name).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return path_state::missing;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? path_state::directory : path_state::present;
}

namespace {

// File identity on Windows is the volume serial number plus the file index.
bool identify(const std::string& name, BY_HANDLE_FILE_INFORMATION& info, DWORD flags) {
    // Access 0 opens for metadata only, BACKUP_SEMANTICS lets folders open, and full sharing keeps
    // other programs' opens from failing.
    HANDLE handle = CreateFileW(wide(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool known = GetFileInformationByHandle(handle, &info) != 0;
    // The handle is closed whether or not the query succeeded.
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
    // Short-circuits, so a name that cannot be opened gives false before the other is looked at.
    return identify(first, a, 0) && identify(second, b, 0) && same_identity(a, b);
}

bool names_file(const char* name, int fd) {
    BY_HANDLE_FILE_INFORMATION named{};
    BY_HANDLE_FILE_INFORMATION open{};
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    // OPEN_REPARSE_POINT identifies a link under name itself, not its target, so a link to our
    // file never matches.
    return handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &open) != 0 &&
           identify(std::string(name), named, FILE_FLAG_OPEN_REPARSE_POINT) && same_identity(named, open);
}

// Windows keeps no POSIX permission bits worth carrying over.
void keep_mode_of(const std::string&, int) {}

// _chsize_s leaves the position where it was; the seek makes the next write start at byte 0.
bool truncate_file(int fd) { return ::_chsize_s(fd, 0) == 0 && ::_lseeki64(fd, 0, SEEK_SET) == 0; }

int remove_file(const std::string& name) { return ::_wremove(wide(name).c_str()) == 0 ? 0 : errno; }

int rename_replacing(const std::string& from, const std::string& to) {
    if (MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0) {
        return 0;
    }
    // Only access denied keeps its meaning; every other failure becomes EIO.
    return GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
}

// Nothing is copied and at_end stays false, so the caller always falls back to plain reads and
// writes.
kernel_copy_result kernel_copy(int, std::uint64_t, int, std::uint64_t) { return {}; }

std::string scratch_name(unsigned attempt) {
    // For example, pid 4321, tick count 1234567 and attempt 0 give ".tarnel-4321-34567-0.part".
    return ".tarnel-" + std::to_string(::_getpid()) + "-" + std::to_string(GetTickCount() % 100000u) + "-" +
           std::to_string(attempt) + ".part";
}

}  // namespace tarnel::file_io
#endif
