// The interrupt clean-up on POSIX systems: signal handlers.
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <csignal>

#include "platform/file_io.hpp"
#include "platform/interrupts.hpp"
#include "platform/interrupts_registry.hpp"

namespace tarnel::interrupts {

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

// Only async-signal-safe calls here: fstat, fstatat, renameat, unlinkat,
// nanosleep, write, signal, raise.
extern "C" void on_signal(int signal_number) {
    remove_registered_files();
    const ssize_t ignored = ::write(2, message_text(), message_size());
    (void)ignored;
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

// The reader of standard output has gone: the unfinished files are removed
// and the process ends as that signal ends it, with nothing said, as the
// commands around it in a pipeline end.
extern "C" void on_reader_gone(int signal_number) {
    remove_registered_files();
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

extern "C" void on_signal_stopping(int signal_number) {
    if (signal_number == SIGPIPE) {
        on_reader_gone(signal_number);
        return;
    }
    if (!ask_to_stop()) {
        on_signal(signal_number);
        return;
    }
    // Wakes every wait that polls the pipe; one byte stays there for all.
    if (const int writer = wake_writer(); writer >= 0) {
        const char wake = 1;
        const ssize_t ignored = ::write(writer, &wake, 1);
        (void)ignored;
    }
}

void install_handler(void (*handler)(int), std::string_view message) {
    keep_message(message.data(), message.size());
    struct sigaction action {};
    action.sa_handler = handler;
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

}  // namespace

void remove_unfinished(const char* name, const char* aside, int fd, const file_io::held_folder* in) {
    if (aside != nullptr && fd >= 0) {
        file_io::remove_if_ours(name, aside, fd, in);
    } else {
        ::unlinkat(in != nullptr && in->is_open() ? static_cast<int>(in->native()) : AT_FDCWD, name, 0);
    }
}

void pause_briefly() {
    struct timespec pause {
        0, 1000000
    };
    ::nanosleep(&pause, nullptr);
}

void install_cleanup(std::string_view message) { install_handler(on_signal, message); }

void install_stop_request(std::string_view message) {
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        keep_wake_pipe(ends[0], ends[1]);
    }
    install_handler(on_signal_stopping, message);
}

static_assert(sizeof(sigset_t) <= held::mask_size && alignof(sigset_t) <= alignof(long),
              "held keeps the previous signal mask in its own bytes");

held::held() {
    const sigset_t set = caught_set();
    ::sigprocmask(SIG_BLOCK, &set, reinterpret_cast<sigset_t*>(previous_));
}

held::~held() { ::sigprocmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(previous_), nullptr); }

}  // namespace tarnel::interrupts
