// coupletax-optimum: the exact optimum of the couples' planning problem,
// next to which the program's result can be read.

#include <iostream>
#include <string>
#include <vector>

#include "optimum/cli.hpp"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return coupletax::run_optimum(arguments, std::cout, std::cerr);
}
