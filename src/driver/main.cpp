#include <iostream>

#include "driver/driver.hpp"
#include "files/file_io.hpp"

int main(int argc, char** argv) {
    // An interrupt removes the files this run has not finished.
    tarnel::file_io::install_interrupt_cleanup();
    const tarnel::console io{std::cout, std::cerr};
    return tarnel::run(argc, argv, io);
}
