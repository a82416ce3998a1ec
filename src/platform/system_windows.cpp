// The command line, the console and resource text on Windows, where the
// tool's own text is UTF-8 (windows_text.hpp).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <io.h>
#include <shellapi.h>

#include <cerrno>
#include <thread>

#include "platform/file_io.hpp"
#include "platform/system.hpp"
#include "platform/windows_text.hpp"

namespace tarnel::platform {

// The wide command line is split by CommandLineToArgvW and each argument is turned into UTF-8. The
// array is freed with LocalFree. argc and argv are used only when that split fails.
std::vector<std::string> arguments(int argc, char** argv) {
    std::vector<std::string> result;
    int count = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count); wide != nullptr) {
        for (int k = 0; k < count; ++k) {
            result.push_back(windows_text::utf8_from_wide(wide[k]));
        }
        LocalFree(wide);
        return result;
    }
    for (int k = 0; k < argc && argv[k] != nullptr; ++k) {
        result.emplace_back(argv[k]);
    }
    return result;
}

// No affinity mask is asked for here. hardware_concurrency may report 0, so the result is at least
// 1.
unsigned available_processors() {
    const unsigned counted = std::thread::hardware_concurrency();
    return counted > 0 ? counted : 1;
}

bool shell_expands_wildcards() { return false; }

// A handle that GetConsoleMode accepts is a console. It gets UTF-16 through WriteConsoleW, and a
// failure there is reported as EIO, since that call sets no errno. Any other handle is a
// redirected stream and gets bytes in the form `redirected` asks for.
int write_console(int fd, std::string_view text, redirected_text redirected) {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    DWORD mode = 0;
    if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0) {
        const std::wstring wide = windows_text::wide_from_utf8(text);
        DWORD written = 0;
        return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) != 0
                   ? 0
                   : EIO;
    }
    if (redirected == redirected_text::utf8) {
        return file_io::write_all(fd, text.data(), text.size()) ? 0 : errno;
    }
    // The code-page form goes from UTF-8 to wide and then to CP_ACP bytes.
    const std::string bytes = windows_text::ansi_from_utf8(text);
    return file_io::write_all(fd, bytes.data(), bytes.size()) ? 0 : errno;
}

// This is the same test write_console makes: the descriptor counts as a terminal exactly when
// GetConsoleMode succeeds on its handle.
bool is_terminal(int fd) {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

bool terminal_reads_utf8() { return true; }

// Resource bytes are read as the ANSI code page, widened, and then written as UTF-8.
std::string text_from_resource_bytes(std::string_view bytes) { return windows_text::utf8_from_ansi(bytes); }

}  // namespace tarnel::platform
