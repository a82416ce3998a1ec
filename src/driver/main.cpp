#include <ostream>

#include "driver/console_stream.hpp"
#include "driver/run.hpp"
#include "messages.hpp"
#include "platform/interrupts.hpp"
#include "platform/system.hpp"

int main(int argc, char** argv) {
    // An interrupt removes the files this run has not finished.
    tarnel::interrupts::install_cleanup(tarnel::messages::interrupted);
    const std::vector<std::string> arguments = tarnel::platform::arguments(argc, argv);
    tarnel::console_streambuf out_buffer(1);
    tarnel::console_streambuf err_buffer(2);
    std::ostream out(&out_buffer);
    std::ostream err(&err_buffer);
    // On a terminal, names and texts from a file are shown with their
    // control bytes made visible, by the character set the locale gives
    // the terminal; redirected, they are written as they are.
    const bool out_is_terminal = tarnel::platform::is_terminal(1);
    const bool err_is_terminal = tarnel::platform::is_terminal(2);
    const tarnel::console io{out, err, out_is_terminal, err_is_terminal,
                             !(out_is_terminal || err_is_terminal) || tarnel::platform::terminal_reads_utf8()
                                 ? tarnel::terminal_charset::utf8
                                 : tarnel::terminal_charset::bytes};
    return tarnel::run(arguments, io);
}
