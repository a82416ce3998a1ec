// The interrupt clean-up on Windows: a console control handler, which runs
// on a thread of its own; the registry's atomics keep it consistent.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>

#include "files/file_io.hpp"
#include "files/interrupts.hpp"
#include "files/interrupts_registry.hpp"
#include "files/windows_text.hpp"

namespace tarnel::file_io {

namespace {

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

}  // namespace

void remove_registered_file(const char* name, const char* aside, int fd) {
    if (aside != nullptr && fd >= 0) {
        remove_own(name, aside, fd);  // closes nothing: the process ends
        return;
    }
    DeleteFileW(windows_text::wide_from_utf8(name).c_str());
}

void install_interrupt_cleanup() { SetConsoleCtrlHandler(on_console_event, TRUE); }

interrupts_held::interrupts_held() = default;
interrupts_held::~interrupts_held() = default;

}  // namespace tarnel::file_io
