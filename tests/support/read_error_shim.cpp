// Preloaded into the tool by the tests: makes read() fail with EIO, as a
// disk with a bad sector would, once TARNEL_TEST_READ_FAIL_AFTER bytes have
// been read from files (descriptors above 2). The tool reads its input with
// read() and the temp file with pread(), so only the input fails.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {
long long read_so_far = 0;
}

extern "C" ssize_t read(int fd, void* buffer, size_t size) {
    using read_call = ssize_t (*)(int, void*, size_t);
    static const auto real_read = reinterpret_cast<read_call>(dlsym(RTLD_NEXT, "read"));
    const char* limit_text = std::getenv("TARNEL_TEST_READ_FAIL_AFTER");
    if (fd <= 2 || limit_text == nullptr) {
        return real_read(fd, buffer, size);
    }
    const long long limit = std::atoll(limit_text);
    if (read_so_far >= limit) {
        errno = EIO;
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
