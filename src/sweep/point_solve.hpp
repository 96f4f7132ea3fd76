// Solving one point of a sweep into its folder: the point's economy, its
// linear benchmark and exact optimum (warm-started from the nearest point
// already solved unless told otherwise), verified as a single solve is, and
// its files written one by one, the row last.
#pragma once

#include <cstddef>
#include <filesystem>
#include <ostream>

#include "sweep/sweep_file.hpp"

namespace coupletax {

enum class StartRule { nearest_solved, cold };

// The folder must have been claimed for the sweep.  Writes the point's
// files, the optimum's summary to `out`; a point solved already (a job
// array submitted again) is left as it is.  Returns 0 when the point was
// solved, 1 when it failed (its row says why) or a file could not be
// written (`out` says which).
int solve_point(const Sweep& sweep, const std::filesystem::path& folder, std::size_t point,
                StartRule start, std::ostream& out);

}  // namespace coupletax
