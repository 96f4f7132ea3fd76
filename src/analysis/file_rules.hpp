// How closely an allocation read from a result file must meet the model's
// conditions.  The file rounds every number to six decimals, so its
// conditions hold only up to that rounding; the report, and the optimum when
// it starts from such a file, apply the same rules.
#pragma once

#include "analysis/verification.hpp"

namespace coupletax {

// The result file rounds every number to six decimals.  For the allocations
// of this economy that moves a utility comparison between two bundles by at
// most about 2.4e-5 (first-order bound over all neighbour pairs; the largest
// effect actually seen is about 3e-6).  A condition is therefore called
// violated only when the neighbour's bundle is better by more than this
// tolerance, and binding when the two utilities lie within it of each other.
// In consumption terms 1e-4 in log utility is a hundredth of a percent.
inline constexpr double BINDING_TOLERANCE = 1e-4;

// Rounding 300 numbers to six decimals shifts total earnings minus total
// consumption by at most 1.5e-4, and the program's linear benchmark
// balances its budget only up to what its secant iteration leaves (8.8e-7).
// A surplus or deficit beyond this fails the check.
inline constexpr double BUDGET_TOLERANCE = 1e-3;

// What the report requires of a file: feasible bundles, no neighbour's
// bundle better by more than BINDING_TOLERANCE, the budget balanced within
// BUDGET_TOLERANCE.
VerificationRules report_rules();

// What is required of an allocation CSV of an economy file, whose numbers
// are the computed doubles exactly: no envy beyond ECONOMY_FILE_TOLERANCE
// (a solver's residue), binding within ECONOMY_FILE_BINDING, the economy's
// scope, and a budget that raises the economy's own requirement
// (`budget_floor`: revenue * total mass, revenue_requirement.hpp) up to
// ECONOMY_FILE_TOLERANCE, the rounding margin of the sums (the optimum
// itself raises it with CONSTRAINT_MARGIN, 1e-10, to spare).
inline constexpr double ECONOMY_FILE_TOLERANCE = 1e-9;
inline constexpr double ECONOMY_FILE_BINDING = 1e-7;
VerificationRules economy_file_rules(const Economy& economy, double budget_floor);

}  // namespace coupletax
