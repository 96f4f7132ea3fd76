// Running coupletax-optimum in-process, as the executable would.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "optimum/cli.hpp"

namespace coupletax::testing {

// Passes the arguments to run_optimum with two string streams and returns its status and both
// texts, so a test needs no child process or capture files.
struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

inline ToolRun run_tool(const std::vector<std::string>& arguments) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = run_optimum(arguments, out, err);
    return {status, out.str(), err.str()};
}

}  // namespace coupletax::testing
