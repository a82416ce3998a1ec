// The interrupt clean-up on POSIX systems: signal handlers.
#include <signal.h>
#include <unistd.h>

#include <csignal>

#include "files/file_io.hpp"
#include "files/interrupts.hpp"
#include "files/interrupts_registry.hpp"

namespace tarnel::file_io {

namespace {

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

// Only async-signal-safe calls here: fstat, lstat, rename, unlink,
// nanosleep, write, signal, raise.
extern "C" void on_signal(int signal_number) {
    remove_registered_files();
    const ssize_t ignored = ::write(2, interrupted_message, sizeof interrupted_message - 1);
    (void)ignored;
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

}  // namespace

void remove_registered_file(const char* name, const char* aside, int fd) {
    if (aside != nullptr && fd >= 0) {
        remove_own(name, aside, fd);
    } else {
        ::unlink(name);
    }
}

void install_interrupt_cleanup() {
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
}

interrupts_held::interrupts_held() {
    const sigset_t set = caught_set();
    ::sigprocmask(SIG_BLOCK, &set, &previous_);
}

interrupts_held::~interrupts_held() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace tarnel::file_io
