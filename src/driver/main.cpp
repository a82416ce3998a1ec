#include <iostream>

#include "driver/driver.hpp"

int main(int argc, char** argv) {
    const tarnel::console io{std::cout, std::cerr};
    return tarnel::run(argc, argv, io);
}
