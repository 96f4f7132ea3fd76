// The file of solver options that --solver-options names, checked before
// anything is solved: one "name value" per line ('#' starts a comment), each
// name an option IPOPT knows and each value one it accepts for that option
// (a number in its range, a whole number in its range, one of its words),
// each name once.  The file is read after the solver is set up, so the
// options that act only while it is set up (where its own output goes) are
// refused rather than silently ignored.
#pragma once

#include <cstddef>
#include <string>

namespace coupletax {

// A file of solver options may have at most this many bytes.
inline constexpr std::size_t MAX_SOLVER_OPTIONS_BYTES = std::size_t{64} << 10U;

// "" when the file can be given to the solver as it is, or one line
// "FILE:LINE: NAME: problem" (FILE:0 for the file itself).
std::string solver_options_problem(const std::string& path);

}  // namespace coupletax
