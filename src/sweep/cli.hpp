// The command line of coupletax-sweep.
//
//   coupletax-sweep SWEEP [--output DIR] [--workers N] [--cold]
//   coupletax-sweep SWEEP --point K [--output DIR] [--cold]
//   coupletax-sweep SWEEP --merge [--output DIR]
//   coupletax-sweep SWEEP --count
//
// Exit status: 0 when every point is solved (and, but for --point, the
// table and the page are written); 1 when some point failed, or is missing
// at --merge, or a file could not be written; 2 when the arguments or the
// sweep file are wrong or the folder belongs to another sweep, with one
// line on the error stream and nothing run; 130 when interrupted (the
// points solved so far stay, and the next run solves the rest).
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace coupletax {

int run_sweep(const std::vector<std::string>& arguments, const std::filesystem::path& executable,
              std::ostream& out, std::ostream& err);

}  // namespace coupletax
