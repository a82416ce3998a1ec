// The interrupt clean-up: the registry of files that an interrupt must
// remove (interrupts.cpp) and the handlers that remove them, one source file
// a platform (interrupts_posix.cpp, interrupts_windows.cpp).
#pragma once

#ifndef _WIN32
#include <signal.h>
#endif

namespace tarnel::file_io {

// Files that an interrupt must remove: each made file registers while it is
// not yet complete. The names must stay valid, unchanged, while registered.
// With an aside name, while fd is open, the name is removed only if it
// still names that file (another run may have put its own file there; see
// remove_own). Returns a slot, or -1 when all slots are taken (then an
// interrupt leaves that file behind).
int register_for_cleanup(const char* name, const char* aside, int fd);
void update_cleanup_fd(int slot, int fd);
void unregister_for_cleanup(int slot);

// Catches SIGINT, SIGTERM, SIGHUP and SIGPIPE (on Windows Ctrl-C,
// Ctrl-Break and the console's closing): removes the registered files, says
// so on standard error, and ends the process as that signal would (on
// Windows with -1). SIGXFSZ is ignored, so a write past the file-size limit
// fails with EFBIG like any other failed write.
void install_interrupt_cleanup();

// Holds the caught signals back for its lifetime, so that a file is never
// made without being registered, nor registered after it is gone: the
// handler then never removes a file this run did not make.
class interrupts_held {
public:
    interrupts_held();
    ~interrupts_held();
    interrupts_held(const interrupts_held&) = delete;
    interrupts_held& operator=(const interrupts_held&) = delete;

private:
#ifndef _WIN32
    sigset_t previous_{};
#endif
};

}  // namespace tarnel::file_io
