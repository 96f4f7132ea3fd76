// The command line of coupletax-optimum.
//
//   coupletax-optimum [--start FILE] [--all-pairs] [--classes N] [--output FILE]
//                     [--solver-options FILE]
//
// Exit status: 0 when the solve converged, its allocation verified and the
// file was written; 1 when the solve did not converge, did not verify, rests
// on a condition the model drops (ContinuationCheck) or the file could not be
// written (nothing is written then); 2 when the arguments
// are wrong or the start file cannot be used (unreadable, malformed, or not
// a feasible allocation), with one line on the error stream and nothing on
// the output stream.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace coupletax {

int run_optimum(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace coupletax
