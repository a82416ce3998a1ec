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
    const tarnel::console io = tarnel::console_of(out, err);
    return tarnel::run(arguments, io);
}
