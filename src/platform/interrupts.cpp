// The registry of files that an interrupt must remove. The handlers
// (interrupts_posix.cpp, interrupts_windows.cpp) read it at any moment.
#include "platform/interrupts.hpp"

#include <atomic>

#include "platform/interrupts_registry.hpp"

namespace tarnel::interrupts {

namespace {

// The temp file and one output at most are registered at once. Lock-free
// atomics, so a handler may read them at any moment.
constexpr int cleanup_slots = 4;
std::atomic<const char*> cleanup_names[cleanup_slots];
std::atomic<const char*> cleanup_asides[cleanup_slots];
std::atomic<int> cleanup_fds[cleanup_slots];
// What the handler writes once the files are gone.
std::atomic<const char*> message_bytes{nullptr};
std::atomic<std::size_t> message_length{0};

}  // namespace

int register_file(const char* name, const char* aside, int fd) {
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

void update_fd(int slot, int fd) {
    if (slot >= 0) {
        cleanup_fds[slot].store(fd);
    }
}

void unregister_file(int slot) {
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
        remove_unfinished(name, aside, fd);
    }
}

void keep_message(const char* text, std::size_t size) {
    message_length.store(size);
    message_bytes.store(text);
}

const char* message_text() { return message_bytes.load(); }
std::size_t message_size() { return message_length.load(); }

}  // namespace tarnel::interrupts
