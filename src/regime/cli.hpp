// The command line of coupletax-regime.
//
//   coupletax-regime --model ECONOMY.toml REGIME.toml [--optimise] [--output FILE]
//   coupletax-regime --model ECONOMY.toml --compare [--optimum FILE] [--brackets K]
//                    [--csv FILE] [--json FILE]
//
// Exit status: 0 done and verified; 1 the allocation did not verify or a
// file could not be written; 2 unusable arguments or input files (one line
// on the error stream, nothing written).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace coupletax {

int run_regime(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace coupletax
