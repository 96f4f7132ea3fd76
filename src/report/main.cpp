// coupletax-report: verifies a result file of coupletax and shows the tax
// system that its allocation implies, against the linear benchmark.

#include <iostream>
#include <string>
#include <vector>

#include "report/report.hpp"

#if defined(_WIN32)
#include <windows.h>
#endif

int main(int argc, char** argv) {
#if defined(_WIN32)
    // The summary is UTF-8; tell the console so.
    SetConsoleOutputCP(CP_UTF8);
#endif
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return coupletax::run_report(arguments, std::cout, std::cerr);
}
