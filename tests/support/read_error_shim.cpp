// Preloaded into the tool by the tests, to fail its reads as a disk with a
// bad sector would. Two faults, each set by an environment variable:
// - TARNEL_TEST_READ_FAIL_AFTER=N: read() on files (descriptors above 2)
//   fails with EIO (or the errno TARNEL_TEST_READ_ERRNO gives) once N bytes
//   have been read. The tool reads its input with read(), so only the input
//   fails.
// - TARNEL_TEST_TEMP_BAD_AT=N: the temp file has a bad block at offset N. A
//   pread() or copy_file_range() that starts before it and reaches it stops
//   short there (Linux returns the bytes before a bad block), and one that
//   starts at or after it fails with EIO. The tool reads the temp file only
//   with those two calls.
// Also TARNEL_TEST_INPUT_SIZE=N: fstat() reports a regular file (descriptors
// above 2) larger than N bytes as N bytes long, as a file still being
// written looks when it grows after the tool looked at it.
//
// The shim defines both names of each call (pread and pread64, fstat and
// fstat64) itself: with 64-bit file offsets the headers would give pread
// the name pread64, and the two definitions would clash. On 64-bit Linux
// both names take the same arguments.
#undef _FILE_OFFSET_BITS
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

long long read_so_far = 0;

// The bad block's offset, or -1 for none.
long long temp_bad_at() {
    const char* text = std::getenv("TARNEL_TEST_TEMP_BAD_AT");
    return text == nullptr ? -1 : std::atoll(text);
}

// The count a call at `offset` may move before the bad block: -1 for none
// at all (the call fails), else at most `size`.
long long allowed(long long offset, size_t size) {
    const long long bad = temp_bad_at();
    if (bad < 0) {
        return static_cast<long long>(size);
    }
    if (offset >= bad) {
        return -1;
    }
    return bad - offset < static_cast<long long>(size) ? bad - offset : static_cast<long long>(size);
}

template <typename Call>
Call next(const char* name) {
    return reinterpret_cast<Call>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t size) {
    using read_call = ssize_t (*)(int, void*, size_t);
    static const auto real_read = next<read_call>("read");
    const char* limit_text = std::getenv("TARNEL_TEST_READ_FAIL_AFTER");
    if (fd <= 2 || limit_text == nullptr) {
        return real_read(fd, buffer, size);
    }
    const long long limit = std::atoll(limit_text);
    if (read_so_far >= limit) {
        const char* errno_text = std::getenv("TARNEL_TEST_READ_ERRNO");
        errno = errno_text != nullptr ? std::atoi(errno_text) : EIO;
        return -1;
    }
    if (static_cast<long long>(size) > limit - read_so_far) {
        size = static_cast<size_t>(limit - read_so_far);
    }
    const ssize_t got = real_read(fd, buffer, size);
    if (got > 0) {
        read_so_far += got;
    }
    return got;
}

extern "C" ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
    using pread_call = ssize_t (*)(int, void*, size_t, off_t);
    static const auto real_pread = next<pread_call>("pread");
    const long long may = allowed(offset, size);
    if (may < 0) {
        errno = EIO;
        return -1;
    }
    return real_pread(fd, buffer, static_cast<size_t>(may), offset);
}

extern "C" ssize_t pread64(int fd, void* buffer, size_t size, off_t offset) {
    return pread(fd, buffer, size, offset);
}

extern "C" ssize_t copy_file_range(int in_fd, off_t* in_offset, int out_fd, off_t* out_offset, size_t size,
                                   unsigned flags) {
    using copy_call = ssize_t (*)(int, off_t*, int, off_t*, size_t, unsigned);
    static const auto real_copy = next<copy_call>("copy_file_range");
    const long long may = allowed(in_offset != nullptr ? *in_offset : 0, size);
    if (may < 0) {
        errno = EIO;
        return -1;
    }
    return real_copy(in_fd, in_offset, out_fd, out_offset, static_cast<size_t>(may), flags);
}

extern "C" int fstat(int fd, struct stat* info) {
    using fstat_call = int (*)(int, struct stat*);
    static const auto real_fstat = next<fstat_call>("fstat");
    const int result = real_fstat(fd, info);
    const char* size_text = std::getenv("TARNEL_TEST_INPUT_SIZE");
    if (result == 0 && fd > 2 && size_text != nullptr && S_ISREG(info->st_mode) &&
        info->st_size > std::atoll(size_text)) {
        info->st_size = static_cast<off_t>(std::atoll(size_text));
    }
    return result;
}

extern "C" int fstat64(int fd, struct stat64* info) {
    return fstat(fd, reinterpret_cast<struct stat*>(info));
}
