// A result file as the starting point of a solve (--start).
#pragma once

#include <filesystem>
#include <string>

#include "analysis/verification.hpp"

namespace coupletax {

struct StartFile {
    bool ok = false;
    TypeGrid allocation;  // the 10 x 10 economy with the file's bundles
    std::string error;    // one line of UTF-8 text naming the file, when not ok
};

// Reads the file with the report's parser and requires what the report
// requires of a result: every bundle feasible, no neighbour's bundle better
// by more than the file's rounding allows, the budget balanced within the
// same tolerance.  A start that is not an allocation of the problem would
// make its gain over the benchmark, and the share of the attainable gain it
// reaches, meaningless, so it is refused rather than repaired.
StartFile read_start_file(const std::filesystem::path& path);

// An allocation CSV written for `economy` (analysis/allocation_csv.hpp): it
// must name the economy, and its bundles, read back exactly, must verify at
// the solver's margin (no envy beyond 1e-9, the budget's revenue met within
// the same).
StartFile read_start_csv(const std::filesystem::path& path, const Economy& economy);

}  // namespace coupletax
