// Sweep files and folders for the sweep's tests.
#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "sweep/cli.hpp"
#include "test_support.hpp"

namespace coupletax::testing {

// A small economy (3 x 3 types on the built-in lines, the spouses' wages
// correlated) and sweeps over it.
inline constexpr const char* SMALL_ECONOMY =
    "name = \"small\"\n"
    "[wages.husband]\n"
    "count = 3\n"
    "step = 0.6666666666666666\n"
    "[wages.wife]\n"
    "count = 3\n"
    "step = 0.3333333333333333\n"
    "[population]\n"
    "rule = \"correlated\"\n"
    "correlation = 0.0\n";

// A sweep file next to the small economy in `dir`; `parameters` is the
// [[parameter]] part.
inline std::filesystem::path write_sweep(const std::filesystem::path& dir,
                                         const std::string& parameters,
                                         const std::string& name = "sweep.toml") {
    write_bytes(dir / "economy.toml", SMALL_ECONOMY);
    const std::filesystem::path path = dir / name;
    write_bytes(path, "economy = \"economy.toml\"\n" + parameters);
    return path;
}

struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

inline ToolRun run_sweep_tool(const std::vector<std::string>& arguments) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = run_sweep(arguments, COUPLETAX_SWEEP_EXECUTABLE, out, err);
    return {status, out.str(), err.str()};
}

}  // namespace coupletax::testing
