// Jointness of the tax system: does one spouse's marginal rate depend on
// what the other spouse earns?  Under a tax on individual incomes it does
// not; under joint taxation (or an optimal schedule for couples) it may.
// The question asked of a couples' tax is usually whether the wife's rate
// falls or rises as her husband earns more, and symmetrically.
//
// Two measures, both on the wedges (implicit marginal rates) of working
// spouses: the steps along the other spouse's classes, counted as rising,
// falling or staying; and Spearman's rank correlation between a spouse's
// wedge and the other spouse's income over every type in which the spouse
// works.
#pragma once

#include <limits>
#include <vector>

#include "analysis/type_figures.hpp"

namespace coupletax {

// A step of a wedge by at most this much (a tenth of a percentage point)
// counts as staying: the file's six decimals move a wedge by up to about
// 5e-7 / (w - y), which stays below this for anyone working under 99.9 %
// of the hours, and smaller changes carry no economic meaning.
inline constexpr double WEDGE_STEP_TOLERANCE = 1e-3;

struct WedgeSteps {
    int rise = 0;
    int fall = 0;
    int stay = 0;
    int total() const { return rise + fall + stay; }
};

struct SpouseJointness {
    // Steps of this spouse's wedge from one class of the other spouse to
    // the next, own class fixed, where this spouse works at both ends.
    WedgeSteps steps;
    // The same per line: by_line[k - 1] counts the steps with this
    // spouse's own class k (for the wife a column of the grid, for the
    // husband a row).
    std::vector<WedgeSteps> by_line;
    // Spearman's rho between this spouse's wedge and the other spouse's
    // income over the types in which this spouse works; NaN when fewer
    // than three such types exist or either side does not vary (all
    // wedges within WEDGE_STEP_TOLERANCE of each other, as under a linear
    // tax).
    double rank_correlation = std::numeric_limits<double>::quiet_NaN();
    int workers = 0;  // types in which this spouse works
};

struct Jointness {
    SpouseJointness wife;     // her wedge as her husband's class and income rise
    SpouseJointness husband;  // his wedge as his wife's class and income rise
};

// `figures` as type_figures returns them, for a grid of any N x M classes
// (its shape is read from the figures; `classes` is not needed).
Jointness measure_jointness(const std::vector<TypeFigures>& figures, int classes);

// Spearman's rank correlation: Pearson's correlation of the ranks, tied
// values sharing their average rank.  NaN for fewer than two pairs or
// when either side is constant.
double spearman_correlation(const std::vector<double>& x, const std::vector<double>& y);

}  // namespace coupletax
