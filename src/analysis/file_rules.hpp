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
// consumption by at most 1.5e-4, and the linear benchmark balances its
// budget only up to what its secant iteration leaves.  A surplus or deficit
// beyond this fails the check.
inline constexpr double BUDGET_TOLERANCE = 1e-3;

// What the report requires of a file: feasible bundles, no neighbour's
// bundle better by more than BINDING_TOLERANCE, the budget balanced within
// BUDGET_TOLERANCE.
VerificationRules report_rules();

}  // namespace coupletax
