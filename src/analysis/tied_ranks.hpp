// Ranks with ties counted within a tolerance, and the rank correlation of
// them: what the jointness figures rank wedges and incomes by.
//
// An exact optimum is found to the solver's tolerance, and two solves of
// one economy from different starts (cold, warm from a neighbouring
// economy, from a file) return bundles that differ by up to about 3e-8
// where the optimum is sharp and up to about 2e-6 along the directions in
// which welfare is flat to the solver's tolerance (1e-10 in the scaled
// optimality error, solve.hpp).  Types that share a rate or a bundle at
// the optimum (pooled types, spouses alike in everything but a wage that
// does not enter their condition) then come out in an order that depends on
// the start.  Ranked exactly, that order decided the pooled and the
// within-line rank correlations, by up to 0.15.
//
// Values are therefore tied when they lie within FIGURE_TIE_TOLERANCE of
// each other, chained: sorted, a value within the tolerance of the one
// before it joins that one's group, and a group shares the average of the
// ranks it spans.  Between the solver's differences (3e-8) and the smallest
// differences that carry economic meaning (a ten-thousandth of a
// percentage point of a wedge is 1e-6), the tolerance is the latter.
#pragma once

#include <vector>

namespace coupletax {

inline constexpr double FIGURE_TIE_TOLERANCE = 1e-6;

// Ranks 1..n, values chained within `tolerance` of each other sharing the
// average of the ranks they span (tolerance 0: equal values only).
std::vector<double> tied_ranks(const std::vector<double>& values, double tolerance);

// Spearman's rank correlation: Pearson's correlation of the tied ranks of
// both sides.  NaN for fewer than two pairs, pairs of unequal length, or
// when either side is all one group.
double tied_rank_correlation(const std::vector<double>& x, const std::vector<double>& y,
                             double tolerance);

}  // namespace coupletax
