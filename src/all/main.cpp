#include "all/run_all.hpp"
#include "all/words.hpp"
#include "console_stream.hpp"
#include "platform/interrupts.hpp"
#include "platform/system.hpp"

int main(int argc, char** argv) {
    // A first interrupt stops the run between inputs; a second removes the
    // unfinished files at once. A closed standard output ends it quietly.
    tarnel::interrupts::install_stop_request(tarnel::messages::all::interrupted_again);
    const std::vector<std::string> arguments = tarnel::platform::arguments(argc, argv);
    // Listings and reports are read by scripts: UTF-8 on every platform.
    tarnel::console_streams streams(tarnel::platform::redirected_text::utf8);
    const tarnel::all_environment environment{
        tarnel::platform::available_processors(), tarnel::interrupts::stop_requested,
        tarnel::interrupts::stop_wake_fd(), !tarnel::platform::shell_expands_wildcards()};
    return tarnel::run_all(arguments, streams.io(), environment);
}
