// The interrupt clean-up on Windows: a console control handler, which runs
// on a thread of its own; the registry's atomics keep it consistent.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>

#include "platform/file_io.hpp"
#include "platform/interrupts.hpp"
#include "platform/interrupts_registry.hpp"
#include "platform/windows_text.hpp"

namespace tarnel::interrupts {

namespace {

BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
            remove_registered_files();
            ::_write(2, message_text(), static_cast<unsigned>(message_size()));
            ExitProcess(static_cast<UINT>(-1));
        default:
            return FALSE;
    }
}

// Ctrl-C and Ctrl-Break first ask the run to stop; the console's closing
// does not wait.
BOOL WINAPI on_console_event_stopping(DWORD event) {
    if ((event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) && ask_to_stop()) {
        return TRUE;
    }
    return on_console_event(event);
}

}  // namespace

void remove_unfinished(const char* name, const char* aside, int fd, const file_io::held_folder* in) {
    if (aside != nullptr && fd >= 0) {
        file_io::remove_if_ours(name, aside, fd, in);  // closes nothing: the process ends
        return;
    }
    const std::string path = in != nullptr ? in->path() + name : std::string(name);
    DeleteFileW(windows_text::wide_from_utf8(path).c_str());
}

void pause_briefly() { Sleep(1); }

void install_cleanup(std::string_view message) {
    keep_message(message.data(), message.size());
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

void install_stop_request(std::string_view message) {
    keep_message(message.data(), message.size());
    SetConsoleCtrlHandler(on_console_event_stopping, TRUE);
}

held::held() = default;
held::~held() = default;

}  // namespace tarnel::interrupts
