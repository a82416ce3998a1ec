#include "console_stream.hpp"
#include "driver/run.hpp"
#include "messages.hpp"
#include "platform/interrupts.hpp"
#include "platform/system.hpp"

int main(int argc, char** argv) {
    // An interrupt removes the files this run has not finished.
    tarnel::interrupts::install_cleanup(tarnel::messages::interrupted);
    const std::vector<std::string> arguments = tarnel::platform::arguments(argc, argv);
    tarnel::console_streams streams;
    return tarnel::run(arguments, streams.io());
}
