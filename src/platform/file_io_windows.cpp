// The file calls on Windows, over the C runtime's descriptors (binary mode).
// Names are the tool's UTF-8 text (windows_text.hpp) and go to the wide
// API, so any name the system can hold opens.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>

#include "platform/file_io.hpp"
#include "platform/windows_text.hpp"

namespace tarnel::file_io {

namespace {

// One call moves at most this much; larger requests loop. Windows' _read and
// _write take an unsigned int.
constexpr std::size_t max_call = std::size_t{1} << 30;

std::wstring wide(const std::string& name) { return windows_text::wide_from_utf8(name); }

int errno_for(DWORD error) {
    switch (error) {
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        default:
            return EIO;
    }
}

int last_errno() { return errno_for(GetLastError()); }

bool move_file(const std::wstring& from, const std::wstring& to, DWORD flags) {
    return MoveFileExW(from.c_str(), to.c_str(), flags) != 0;
}

// The path of name in `in`: the folder is held so that its path stays the
// folder opened.
std::string joined(const held_folder* in, const std::string& name) {
    return in == nullptr ? name : in->path() + name;
}

}  // namespace

void held_folder::release(std::intptr_t native) {
    if (native != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(native));
    }
}

namespace {

// A folder's handle that shares reading and writing but no deletion: while
// it is open, the folder cannot be renamed, removed or replaced. With
// FILE_FLAG_OPEN_REPARSE_POINT a reparse point (a junction, a link) is
// opened itself, so that it can be told and refused.
HANDLE open_folder_handle(const std::string& path, DWORD flags) {
    return CreateFileW(wide(path.empty() ? "." : path).c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

}  // namespace

int open_folder(const std::string& path, held_folder& into) {
    const HANDLE handle = open_folder_handle(path, 0);
    if (handle == INVALID_HANDLE_VALUE) {
        return last_errno();
    }
    into = held_folder();
    into.native_ = reinterpret_cast<std::intptr_t>(handle);
    into.path_ = path;
    return 0;
}

int open_folder_in(const held_folder& parent, const std::string& name, bool make, held_folder& into) {
    const std::string path = parent.path() + name;
    if (make && CreateDirectoryW(wide(path).c_str(), nullptr) == 0 &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
        return last_errno();
    }
    const HANDLE handle = open_folder_handle(path, FILE_FLAG_OPEN_REPARSE_POINT);
    if (handle == INVALID_HANDLE_VALUE) {
        return last_errno();
    }
    BY_HANDLE_FILE_INFORMATION info{};
    int error_number = 0;
    if (GetFileInformationByHandle(handle, &info) == 0) {
        error_number = last_errno();
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        error_number = ELOOP;
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        error_number = ENOTDIR;
    }
    if (error_number != 0) {
        CloseHandle(handle);
        return error_number;
    }
    into = held_folder();
    into.native_ = reinterpret_cast<std::intptr_t>(handle);
    into.path_ = path + '\\';
    return 0;
}

int open_for_reading(const std::string& given, const held_folder* in) {
    return ::_wopen(wide(joined(in, given)).c_str(), _O_RDONLY | _O_BINARY);
}

// Shared for reading, writing and deletion, as on POSIX systems: another
// run may then remove or rename the name while this one still reads its
// file through the descriptor.
int create_new(const std::string& given, const held_folder* in) {
    const HANDLE handle = CreateFileW(wide(joined(in, given)).c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = last_errno();
        return -1;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        errno = EMFILE;
    }
    return fd;
}

int close_file(int fd) { return ::_close(fd); }

// Windows has no FIFO to wait for at open.
int open_for_reading_at_once(const std::string& name) { return open_for_reading(name); }

std::ptrdiff_t read_waiting(int fd, void* buffer, std::size_t size, int wake_fd) {
    (void)wake_fd;
    return ::_read(fd, buffer, static_cast<unsigned>(std::min(size, max_call)));
}

// No unnamed files: the caller makes a named scratch file.
int create_unnamed_in(const std::string& folder) {
    (void)folder;
    errno = ENOTSUP;
    return -1;
}

int create_unnamed_in(const held_folder& folder) {
    (void)folder;
    errno = ENOTSUP;
    return -1;
}

int name_unnamed(int fd, const std::string& name, const held_folder* in) {
    (void)fd;
    (void)name;
    (void)in;
    return ENOTSUP;
}

std::ptrdiff_t read_some(int fd, void* buffer, std::size_t size) {
    return ::_read(fd, buffer, static_cast<unsigned>(std::min(size, max_call)));
}

int standard_input() {
    ::_setmode(0, _O_BINARY);
    return 0;
}

std::ptrdiff_t read_at(int fd, std::uint64_t offset, void* buffer, std::size_t size) {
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
        return {};
    }
    const bool regular = (info.st_mode & _S_IFREG) != 0;
    return {(info.st_mode & _S_IFDIR) != 0, regular, regular ? info.st_size : -1, {}};
}

path_state state_of(const std::string& name) {
    const DWORD attributes = GetFileAttributesW(wide(name).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return path_state::missing;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? path_state::directory : path_state::present;
}

namespace {

// File identity on Windows is the volume serial number plus the file index.
bool identify(const std::string& name, BY_HANDLE_FILE_INFORMATION& info, DWORD flags) {
    HANDLE handle = CreateFileW(wide(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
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

namespace {

file_identity identity_from(const BY_HANDLE_FILE_INFORMATION& info) {
    return {info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow, true};
}

}  // namespace

file_identity identity_of(const std::string& given, const held_folder* in) {
    BY_HANDLE_FILE_INFORMATION info{};
    return identify(joined(in, given), info, FILE_FLAG_OPEN_REPARSE_POINT) ? identity_from(info)
                                                                           : file_identity{};
}

file_identity identity_followed(const std::string& name) {
    BY_HANDLE_FILE_INFORMATION info{};
    return identify(name, info, 0) ? identity_from(info) : file_identity{};
}

file_identity identity_of_folder(const held_folder& folder) {
    BY_HANDLE_FILE_INFORMATION info{};
    return folder.is_open() &&
                   GetFileInformationByHandle(reinterpret_cast<HANDLE>(folder.native()), &info) != 0
               ? identity_from(info)
               : file_identity{};
}

// Windows keeps no records of ours: every run compares bytes.
file_stamp stamp_of_open(int) { return {}; }
int set_note(int, const char*, std::string_view) { return ENOTSUP; }
bool read_note(int, const char*, std::string& value, std::size_t) {
    value.clear();
    return false;
}

file_identity identity_of_open(int fd) {
    BY_HANDLE_FILE_INFORMATION info{};
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    return handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &info) != 0
               ? identity_from(info)
               : file_identity{};
}

bool same_file(const std::string& first, const std::string& second) {
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    return identify(first, a, 0) && identify(second, b, 0) && same_identity(a, b);
}

bool name_holds_file(const char* name, int fd, const held_folder* in) {
    BY_HANDLE_FILE_INFORMATION named{};
    BY_HANDLE_FILE_INFORMATION open{};
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE || GetFileInformationByHandle(handle, &open) == 0 ||
        !identify(joined(in, name), named, FILE_FLAG_OPEN_REPARSE_POINT)) {
        return false;
    }
    // A handle whose file was renamed may report no volume (Wine does): then
    // the file index alone decides. The names compared are the temp name and
    // its aside name in one folder, so on one volume.
    if (open.dwVolumeSerialNumber == 0) {
        open.dwVolumeSerialNumber = named.dwVolumeSerialNumber;
    }
    return same_identity(named, open);
}

// Windows keeps no POSIX permission bits worth carrying over.
void keep_mode_of(const std::string&, int, const held_folder*) {}

bool truncate_file(int fd) { return ::_chsize_s(fd, 0) == 0 && ::_lseeki64(fd, 0, SEEK_SET) == 0; }

void hold_in_use(int fd) { (void)fd; }

int remove_if_abandoned(const std::string& given, const held_folder* in) {
    // Shared with nobody: refused while any process has the file open.
    const HANDLE handle = CreateFileW(wide(joined(in, given)).c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) {
            return 0;
        }
        return error == ERROR_SHARING_VIOLATION ? EBUSY : errno_for(error);
    }
    CloseHandle(handle);
    return 0;
}

int remove_file(const std::string& given, const held_folder* in) {
    return ::_wremove(wide(joined(in, given)).c_str()) == 0 ? 0 : errno;
}

int clear_name(const std::string& given, const held_folder* in) {
    const std::string name = joined(in, given);
    // A file that another run holds open (sharing deletion) would keep its
    // name until that run closes it, and no new file could be made there:
    // it is renamed aside first, then deleted.
    const std::wstring target = wide(name);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return last_errno();
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return EISDIR;
    }
    const std::wstring aside = wide(aside_name_for(name, &target));
    if (!move_file(target, aside, MOVEFILE_REPLACE_EXISTING)) {
        return last_errno();
    }
    DeleteFileW(aside.c_str());  // gone once its last holder closes it
    return 0;
}

int remove_if_ours(const char* name, const char* aside, int fd, const held_folder* in) {
    const std::wstring target = wide(joined(in, name));
    const std::wstring moved = wide(joined(in, aside));
    // Sleep(1) may last a whole timer tick (15.6 ms): the wait is timed.
    ULONGLONG give_up_at = 0;
    while (!move_file(target, moved, MOVEFILE_REPLACE_EXISTING)) {
        const int error = last_errno();
        if (error != ENOENT) {
            return error;
        }
        if (give_up_at == 0) {
            give_up_at = GetTickCount64() + static_cast<ULONGLONG>(own_file_wait_ms);
        }
        // Gone already is what was wanted: a file with no name left, or one
        // that another run moved aside and deletes (clear_name).
        FILE_STANDARD_INFO info{};
        const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
        if (GetFileInformationByHandleEx(handle, FileStandardInfo, &info, sizeof info) == 0 ||
            info.NumberOfLinks == 0 || info.DeletePending != FALSE || GetTickCount64() >= give_up_at) {
            return 0;
        }
        Sleep(1);
    }
    if (name_holds_file(aside, fd, in)) {
        return DeleteFileW(moved.c_str()) != 0 ? 0 : last_errno();
    }
    // Another run's file: a run that started after this one moved this
    // one's file aside (clear_name) and made its own under the name. It
    // goes back, but never over a file that took the name meanwhile (a
    // third run's temp file, or -x's product); then it is deleted where it
    // is, as the third run's clear_name would have deleted it at the name:
    // its run holds it open, shared for deletion, reads on, and finds it
    // gone when it removes it.
    if (move_file(moved, target, 0)) {
        return 0;
    }
    const int error = last_errno();
    if (error != EEXIST) {
        return error;
    }
    DeleteFileW(moved.c_str());
    return 0;
}

int rename_replacing(const std::string& from_given, const std::string& to_given, const held_folder* in) {
    const std::string to = joined(in, to_given);
    const std::wstring source = wide(joined(in, from_given));
    const std::wstring target = wide(to);
    if (move_file(source, target, MOVEFILE_REPLACE_EXISTING)) {
        return 0;
    }
    // A target that another run holds open cannot be replaced in one step;
    // where it is shared for deletion it can be moved aside first.
    const DWORD error = GetLastError();
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) {
        return errno_for(error);
    }
    const std::wstring aside = wide(aside_name_for(to, &target));
    if (!move_file(target, aside, MOVEFILE_REPLACE_EXISTING)) {
        return errno_for(error);
    }
    if (!move_file(source, target, 0)) {
        const int failed = last_errno();
        move_file(aside, target, 0);
        return failed;
    }
    DeleteFileW(aside.c_str());
    return 0;
}

// Windows has no exchange of two names in one step: the caller replaces by
// a rename.
int exchange_names(const std::string&, const std::string&, const held_folder*) { return ENOTSUP; }

int rename_not_replacing(const std::string& from, const std::string& to, const held_folder* in) {
    return move_file(wide(joined(in, from)), wide(joined(in, to)), 0) ? 0 : last_errno();
}

kernel_copy_result kernel_copy(int, std::uint64_t, int, std::uint64_t) { return {}; }

const char path_separator = '\\';

bool is_separator(char c) { return c == '/' || c == '\\'; }

std::size_t root_length(const std::string& path) {
    std::size_t at = 0;
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
        at = 2;  // a drive
    } else if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
        // \\server\share, or \\?\ and \\.\ before a drive or a share
        at = 2;
        for (int part = 0; part < 2 && at < path.size(); ++part) {
            while (at < path.size() && !is_separator(path[at])) {
                ++at;
            }
            if (part == 0 && at < path.size()) {
                ++at;
            }
        }
    }
    while (at < path.size() && is_separator(path[at])) {
        ++at;
    }
    return at;
}

int list_folder(const std::string& folder, std::vector<folder_entry>& entries,
                bool (*wanted)(std::string_view), std::size_t* names_seen) {
    std::string pattern = folder;
    if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/' && pattern.back() != ':') {
        pattern += '\\';
    }
    pattern += '*';
    WIN32_FIND_DATAW data{};
    const HANDLE search = FindFirstFileW(wide(pattern).c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? 0 : errno_for(error);
    }
    int error_number = 0;
    do {
        const std::string name = windows_text::utf8_from_wide(data.cFileName);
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
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            found.type = folder_entry::kind::link;
        } else if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            found.type = folder_entry::kind::folder;
        } else {
            found.type = folder_entry::kind::file;
            found.size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
        }
        entries.push_back(std::move(found));
    } while (FindNextFileW(search, &data));
    if (const DWORD error = GetLastError(); error != ERROR_NO_MORE_FILES) {
        error_number = errno_for(error);
    }
    FindClose(search);
    return error_number;
}

int list_folder(const held_folder& folder, std::vector<folder_entry>& entries,
                bool (*wanted)(std::string_view), std::size_t* names_seen) {
    return list_folder(folder.path().empty() ? "." : folder.path(), entries, wanted, names_seen);
}

bool refuses_every_file(int error_number) {
    return error_number == EACCES || error_number == EROFS || error_number == ENOSPC;
}

int make_folder(const std::string& name) {
    if (::_wmkdir(wide(name).c_str()) == 0) {
        return 0;
    }
    const int error_number = errno;
    return error_number == EEXIST && state_of(name) == path_state::directory ? 0 : error_number;
}

std::string name_key(const std::string& name, bool folds) {
    (void)folds;  // every folder here ignores case
    std::wstring key = wide(name);
    if (!key.empty()) {
        // The system's own upper-casing, the same in every locale: what
        // NTFS and FAT compare names by, for every script.
        std::wstring upper(key.size(), L'\0');
        const int made =
            LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, key.data(), static_cast<int>(key.size()),
                          upper.data(), static_cast<int>(upper.size()), nullptr, nullptr, 0);
        if (made == static_cast<int>(key.size())) {
            key = std::move(upper);
        }
    }
    for (wchar_t& c : key) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    return windows_text::utf8_from_wide(key);
}

bool folder_ignores_case(const std::string& folder) {
    (void)folder;
    return true;
}

bool folder_ignores_case(const held_folder& folder) { return folder_ignores_case(folder.path()); }

bool probe_ignores_case(const held_folder& folder) { return folder_ignores_case(folder); }

unsigned long this_process() { return static_cast<unsigned long>(GetCurrentProcessId()); }

int open_regular_to_remove(const std::string& given, const held_folder* in) {
    const HANDLE handle = CreateFileW(wide(joined(in, given)).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = last_errno();
        return -1;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        errno = EMFILE;
        return -1;
    }
    if (!describe(fd).regular) {
        close_file(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

bool process_runs(unsigned long pid) {
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
    const bool runs = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return runs;
}

name_look look_at_name(const std::string& given, const held_folder* in) {
    const std::string name = joined(in, given);
    name_look look;
    switch (state_of(name)) {
        case path_state::missing:
            return look;
        case path_state::directory:
            look.type = name_look::kind::folder;
            break;
        case path_state::present:
            look.type = name_look::kind::regular;
            break;
    }
    look.itself = identity_of(name);
    look.reached = identity_followed(name);
    return look;
}

int open_regular_at_once(const std::string& name, const held_folder* in, file_stamp*) {
    const int fd = open_for_reading(name, in);
    if (fd >= 0 && !describe(fd).regular) {
        close_file(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

std::string resolved_folder(const std::string& folder) {
    const std::wstring given = wide(folder.empty() ? "." : folder);
    const DWORD size = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    if (size == 0) {
        return folder;
    }
    std::wstring full(size, L'\0');
    const DWORD written = GetFullPathNameW(given.c_str(), size, full.data(), nullptr);
    if (written == 0 || written >= size) {
        return folder;
    }
    full.resize(written);
    std::string path = windows_text::utf8_from_wide(full);
    return is_separator(path.back()) ? path : path + '\\';
}

bool reserved_for_device(const std::string& path) {
    const std::size_t name_at = path.find_last_of("/\\:");
    return names_a_windows_device(name_at == std::string::npos ? path : path.substr(name_at + 1));
}

std::string folder_of(const std::string& name) {
    const std::size_t last = name.find_last_of("/\\:");
    return last == std::string::npos ? std::string() : name.substr(0, last + 1);
}

std::string scratch_name(unsigned attempt) {
    return ".tarnel-" + std::to_string(::_getpid()) + "-" + std::to_string(GetTickCount() % 100000u) + "-" +
           std::to_string(attempt) + ".part";
}

namespace {

// "<folder>.tarnel-<pid>-<owner>-<clock>", as on POSIX systems.
std::string private_stem(const std::string& folder, const void* owner) {
    return folder + ".tarnel-" + std::to_string(::_getpid()) + "-" +
           std::to_string(reinterpret_cast<std::uintptr_t>(owner)) + "-" +
           std::to_string(GetTickCount() % 100000u);
}

}  // namespace

std::string private_name_in(const std::string& folder, const void* owner, unsigned attempt) {
    return private_stem(folder, owner) + "-" + std::to_string(attempt) + ".tmp";
}

std::string aside_name_for(const std::string& name, const void* owner) {
    return private_stem(folder_of(name), owner) + ".gone";
}

}  // namespace tarnel::file_io
