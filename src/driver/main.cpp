#include <ostream>

#include "driver/console_stream.hpp"
#include "driver/driver.hpp"
#include "files/file_io.hpp"

int main(int argc, char** argv) {
    // An interrupt removes the files this run has not finished.
    tarnel::file_io::install_interrupt_cleanup();
    tarnel::console_streambuf out_buffer(1);
    tarnel::console_streambuf err_buffer(2);
    std::ostream out(&out_buffer);
    std::ostream err(&err_buffer);
    return tarnel::run(argc, argv, {out, err});
}
