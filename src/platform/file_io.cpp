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

}  // namespace tarnel::file_io
