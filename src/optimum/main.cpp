// coupletax-optimum: the exact optimum of the couples' planning problem,
// next to which the program's result can be read.

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "optimum/cli.hpp"
#include "output/file_writer.hpp"

int main(int argc, char** argv) {
    // A reader of the summary that goes away (coupletax-optimum | head) must
    // not end the run: the file is written first, and a summary that cannot
    // be delivered is reported on standard error.
    std::signal(SIGPIPE, SIG_IGN);
    // Ctrl-C, kill or a closed terminal while a file is written leaves no
    // temporary file behind.
    coupletax::remove_temporary_file_on_interrupt();
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return coupletax::run_optimum(arguments, std::cout, std::cerr);
}
