#include "platform/file_io.hpp"

#include <cerrno>

namespace tarnel::file_io {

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

std::string with_one_separator(std::string path) {
    for (char& c : path) {
        if (is_separator(c)) {
            c = path_separator;
        }
    }
    return path;
}

int read_to_end(int fd, std::string& bytes) {
    char block[65536];
    for (;;) {
        // A short read is not the end: only a read of nothing is.
        const std::ptrdiff_t got = read_some(fd, block, sizeof block);
        if (got < 0) {
            return errno;
        }
        if (got == 0) {
            return 0;
        }
        bytes.append(block, static_cast<std::size_t>(got));
    }
}

}  // namespace tarnel::file_io
