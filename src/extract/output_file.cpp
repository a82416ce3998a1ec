/*
 * Makes, checks and removes the tool's files through std::ofstream, and reports each failure on
 * the console's error stream. open_output compares names by file identity: device and inode, or
 * volume serial and file index on Windows. So a link or another spelling of an input is refused.
 * Messages carry strerror's text when errno holds a code.
 */
#include "extract/output_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace tarnel {

namespace {

// True when both names lead to one existing file (a link, another spelling of
// the same path). False when either does not exist.
bool same_file(const std::string& first, const std::string& second) {
#ifdef _WIN32
    // File identity on Windows is the volume serial number plus the file
    // index; the narrow API keeps the names as the bytes they are.
    auto identify = [](const std::string& name, BY_HANDLE_FILE_INFORMATION& info) {
        // Access 0 with full sharing only reads the file's identity and blocks no other program.
        // Backup semantics lets a folder be opened too.
        HANDLE handle = CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            return false;
        }
        const bool known = GetFileInformationByHandle(handle, &info) != 0;
        CloseHandle(handle);
        return known;
    };
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    return identify(first, a) && identify(second, b) && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
#else
    // stat follows symbolic links, so a link and its target compare as the same file.
    struct stat a {};
    struct stat b {};
    return ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
#endif
}

// " (<reason>)" for the current errno, or nothing when errno holds none.
std::string errno_reason() {
    if (errno == 0) {
        return {};
    }
    return std::string(" (") + std::strerror(errno) + ")";
}

}  // namespace

bool open_output(std::ofstream& out, const std::string& name, const std::vector<std::string>& keep_intact,
                 const console& io) {
    const bool kept = std::any_of(keep_intact.begin(), keep_intact.end(),
                                  [&name](const std::string& file) { return same_file(name, file); });
    // A refused name leaves out unopened, so it takes the same "Unable to open" path below and the
    // file is not touched.
    if (!kept) {
        out.open(name, std::ios::out | std::ios::binary | std::ios::trunc);
    }
    if (!out.is_open()) {
        write_error(io.err, {"Unable to open ", name, " for writing!  Aborting..."});
        return false;
    }
    // same_file's stat calls can set errno, for example on a name that does not exist yet.
    // Clearing it here keeps a later errno_reason to failures from the writing.
    errno = 0;
    return true;
}

bool finish_output(std::ofstream& out, const std::string& name, const console& io) {
    const bool written = static_cast<bool>(out);
    // The reason is taken before close, which can change errno. If only the close fails, errno is
    // read after it.
    const std::string reason = written ? std::string() : errno_reason();
    out.close();
    if (written && !out.fail()) {
        return true;
    }
    write_error(io.err, {"Unable to write ", name, written ? errno_reason() : reason, "!  Aborting..."});
    remove_made_file(name, io);
    return false;
}

int abandon_output(std::ofstream& out, const std::string& name, const console& io, const std::istream& stream,
                   std::string_view what) {
    report_incomplete(io, stream, what);
    out.close();
    remove_made_file(name, io);
    return status_failed;
}

void remove_made_file(const std::string& name, const console& io) {
    if (std::remove(name.c_str()) == 0) {
        return;
    }
    // The reason is taken before opening the file to check, since that open can change errno. A
    // file that is already gone is not reported.
    const std::string reason = errno_reason();
    std::ifstream still_there(name, std::ios::binary);
    if (still_there.is_open()) {
        write_error(io.err, {"Unable to delete ", name, reason, "!"});
    }
}

void report_incomplete(const console& io, const std::istream& stream, std::string_view what) {
    // bad() marks a read error. The end of the data sets only eof and fail, so it is reported as
    // an incomplete resource.
    if (stream.bad()) {
        write_error(io.err, {"Unable to read the expanded data!  Aborting..."});
        return;
    }
    write_error(io.err, {"Incomplete resource: it ends inside the ", what, "!  Aborting..."});
}

}  // namespace tarnel
