#include <ostream>

#include "driver/console_stream.hpp"
#include "driver/run.hpp"
#include "files/file_io.hpp"
#include "files/interrupts.hpp"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <shellapi.h>
#include <windows.h>

#include <string>
#include <vector>

#include "files/windows_text.hpp"
#endif

int main(int argc, char** argv) {
    // An interrupt removes the files this run has not finished.
    tarnel::file_io::install_interrupt_cleanup();
#ifdef _WIN32
    // The arguments as the system has them, wide, in the tool's UTF-8: the
    // narrow ones are in the ANSI code page, which cannot hold every name.
    std::vector<std::string> arguments;
    std::vector<char*> pointers;
    int count = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count); wide != nullptr) {
        for (int k = 0; k < count; ++k) {
            arguments.push_back(tarnel::windows_text::utf8_from_wide(wide[k]));
        }
        LocalFree(wide);
        for (auto& argument : arguments) {
            pointers.push_back(argument.data());
        }
        pointers.push_back(nullptr);
        argc = count;
        argv = pointers.data();
    }
#endif
    tarnel::console_streambuf out_buffer(1);
    tarnel::console_streambuf err_buffer(2);
    std::ostream out(&out_buffer);
    std::ostream err(&err_buffer);
    // On a terminal, names and texts from a file are shown with their
    // control bytes made visible, by the character set the locale gives
    // the terminal; redirected, they are written as they are.
    const bool out_is_terminal = tarnel::file_io::is_terminal(1);
    const bool err_is_terminal = tarnel::file_io::is_terminal(2);
    const tarnel::console io{out, err, out_is_terminal, err_is_terminal,
                             !(out_is_terminal || err_is_terminal) || tarnel::file_io::terminal_reads_utf8()
                                 ? tarnel::terminal_charset::utf8
                                 : tarnel::terminal_charset::bytes};
    return tarnel::run(argc, argv, io);
}
