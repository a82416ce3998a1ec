// The interrupt clean-up: the registry of files an interrupt must remove,
// and the handlers that remove them.
#include <atomic>
#include <csignal>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "files/file_io.hpp"
#include "files/windows_text.hpp"

namespace tarnel::file_io {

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
            DeleteFileW(windows_text::wide_from_utf8(name).c_str());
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
