// coupletax-sweep: comparative statics of the couples' optimal tax, one
// exact optimum per point of a sweep over an economy's parameters.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "output/file_writer.hpp"
#include "sweep/cli.hpp"

int main(int argc, char** argv) {
    // The BLAS reads its thread count when it is loaded, before main: a
    // process started without one (by hand, by a job array) starts itself
    // again with a single BLAS thread, so that points solved side by side on
    // one machine do not each fill every core.
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (std::getenv("OPENBLAS_NUM_THREADS") == nullptr && !ec) {
        setenv("OPENBLAS_NUM_THREADS", "1", 1);
        setenv("OMP_NUM_THREADS", "1", 1);
        execv(self.c_str(), argv);  // returns only on failure: go on as we are
    }
    // SIGINT, SIGTERM or SIGHUP during a write (the folder's record, a
    // point's files, the table) removes the write's temporary file before
    // the process ends; a run replaces SIGINT and SIGTERM while its workers
    // run (runner.hpp) and restores this before it writes the table.
    coupletax::remove_temporary_file_on_interrupt();
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return coupletax::run_sweep(arguments, ec ? std::filesystem::path(argv[0]) : self, std::cout,
                                std::cerr);
}
