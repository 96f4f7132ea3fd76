// A sweep's point whose economy has a participation margin
// (docs/participation.md): its solve, always from the point's own linear
// benchmark (a neighbour's optimum has two bundles per type and its own
// shares, which the warm start does not carry), its CSV as the point's
// allocation file, and its row: the figures every row has where they mean
// the same (status, benchmark, welfare, the marginal value of funds, the
// share of wives who work, the solver's figures), and the participation
// tax on working wives of the poorest and the richest husbands.
#pragma once

#include <cstddef>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "sweep/point_economy.hpp"
#include "sweep/point_row.hpp"

namespace coupletax {

// True when the sweep's base economy has a participation margin: its table
// then has participation_columns() after the others.
bool sweep_has_participation(const Sweep& sweep);

// "participation_tax_poorest", "participation_tax_richest",
// "participation_tax_fall": the mean participation tax rate of working
// wives who earn (mass x share weights) in husband class 1 and class N, and
// the first less the second.
const std::vector<std::string>& participation_columns();

Row solve_participation_point(const Sweep& sweep, const std::filesystem::path& folder,
                              std::size_t point, const PointEconomy& economy,
                              const PointContext& context, std::ostream& out);

}  // namespace coupletax
