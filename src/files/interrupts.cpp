// The registry of files that an interrupt must remove. The handlers
// (interrupts_posix.cpp, interrupts_windows.cpp) read it at any moment.
#include "files/interrupts.hpp"

#include "files/file_io.hpp"
#include "files/interrupts_registry.hpp"

namespace tarnel::file_io {

namespace {

// The temp file and one output at most are registered at once. Lock-free
// atomics, so a handler may read them at any moment.
constexpr int cleanup_slots = 4;
std::atomic<const char*> cleanup_names[cleanup_slots];
std::atomic<const char*> cleanup_asides[cleanup_slots];
std::atomic<int> cleanup_fds[cleanup_slots];

}  // namespace

int register_for_cleanup(const char* name, const char* aside, int fd) {
    for (int k = 0; k < cleanup_slots; ++k) {
        const char* expected = nullptr;
        if (cleanup_names[k].compare_exchange_strong(expected, name)) {
            cleanup_asides[k].store(aside);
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
        cleanup_asides[slot].store(nullptr);
        cleanup_fds[slot].store(-1);
    }
}

void remove_registered_files() {
    for (int k = 0; k < cleanup_slots; ++k) {
        const char* name = cleanup_names[k].exchange(nullptr);
        if (name == nullptr) {
            continue;
        }
        const char* aside = cleanup_asides[k].exchange(nullptr);
        const int fd = cleanup_fds[k].exchange(-1);
        remove_registered_file(name, aside, fd);
    }
}

}  // namespace tarnel::file_io
