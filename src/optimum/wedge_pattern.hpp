// How the wife's implicit marginal rate (her wedge, analysis/type_figures.hpp)
// moves with her husband's income across an allocation: the direction in
// which a schedule for couples taxes a wife whose husband earns more.
//
// Read exactly as the report reads it (analysis/jointness.hpp), on the
// allocation as the result file shows it, every number rounded to six
// decimals.  That keeps the tool's summary and the report on the written
// file in agreement, and it settles what the solver leaves open: an
// interior-point method approaches a bound without landing on it, so a
// wife who does not work at the optimum keeps an income of the order of
// 1e-10, and pooled types agree only to about 1e-8.  At six decimals the
// first is no work and the second one bundle.
#pragma once

#include "analysis/verification.hpp"

namespace coupletax {

struct WedgePattern {
    // Spearman's rank correlation between the husband's income and the
    // wife's wedge over the types whose wife works; NaN where the report
    // leaves it undefined (too few working wives, or no spread in their
    // wedges, as under a linear tax).
    double rank_correlation = 0.0;
    int working_wives = 0;
    // Steps down a column (husband class i to i + 1, wife class fixed)
    // with a working wife at both ends, and how they move her wedge.
    int column_steps = 0;
    int falling_steps = 0;
    int rising_steps = 0;
    int level_steps = 0;  // within a tenth of a percentage point
};

// `as_in_result_file`: rounded as above; false for an allocation written
// to a CSV in round-trip form (an economy file's), which the report reads
// exactly as computed.
WedgePattern wife_wedge_pattern(const TypeGrid& allocation, bool as_in_result_file = true);

// The allocation with every number as the result file writes it ("%f": six
// decimals) and reads it back.
TypeGrid as_written(const TypeGrid& allocation);

}  // namespace coupletax
