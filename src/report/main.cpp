// coupletax-report: verifies a result file of coupletax and shows the tax
// system that its allocation implies, against the linear benchmark.

#include <iostream>
#include <string>
#include <vector>

#include "output/file_writer.hpp"
#include "report/report.hpp"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <csignal>
#endif

int main(int argc, char** argv) {
#if defined(_WIN32)
    // The summary is UTF-8; tell the console so.  A result file read from
    // standard input keeps its CR LF line ends as they are.
    SetConsoleOutputCP(CP_UTF8);
    _setmode(_fileno(stdin), _O_BINARY);
#else
    // A reader that goes away (`coupletax-report | head`) must not kill the
    // tool in the middle of the summary: the failed write is detected and
    // reported with status 2 instead.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    // Ctrl-C, kill or a closed terminal while a page is written leaves no
    // temporary file behind.
    coupletax::remove_temporary_file_on_interrupt();
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return coupletax::run_report(arguments, std::cin, std::cout, std::cerr);
}
