/*
 * Passes the arguments, program name dropped, to run_regime and returns its result as the exit
 * status.
 */
#include <iostream>
#include <string>
#include <vector>

#include "output/file_writer.hpp"
#include "regime/cli.hpp"

int main(int argc, char** argv) {
    coupletax::remove_temporary_file_on_interrupt();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return coupletax::run_regime(arguments, std::cout, std::cerr);
}
