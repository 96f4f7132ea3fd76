// How the wife's implicit marginal rate (her wedge, type_figures.hpp)
// moves with her husband's income across an allocation: the direction in
// which a schedule for couples taxes a wife whose husband earns more.
#pragma once

#include "report/verification.hpp"

namespace coupletax {

// Wedges that agree to this are the same wedge.  Under a linear tax every
// working wife's wedge is the rate up to rounding; at the optimum many types
// share a bundle, and the solver's point fixes their wedges only to about
// 1e-8, which must not be read as a direction either.
inline constexpr double WEDGE_RESOLUTION = 1e-6;
// A wife works when her hours exceed this.  An interior-point solver
// approaches an active bound without landing on it, so a wife who does not
// work at the optimum is left with hours of the order of 1e-10; at her
// corner the wedge is only bounded, not determined (type_figures.hpp).
inline constexpr double WORKING_HOURS = 1e-6;

struct WedgePattern {
    // Spearman's rank correlation between the husband's income and the
    // wife's wedge over the types whose wife works (ties get their mean
    // rank, and wedges within WEDGE_RESOLUTION of each other are tied); NaN
    // with fewer than two such types or when all their wedges are tied.
    double rank_correlation = 0.0;
    int working_wives = 0;
    // Steps down a column (husband class i to i + 1, wife class fixed)
    // with a working wife at both ends, and how many of them lower or raise
    // her wedge.
    int column_steps = 0;
    int falling_steps = 0;
    int rising_steps = 0;  // the rest leave it as it is
};

WedgePattern wife_wedge_pattern(const TypeGrid& allocation);

// Spearman's rank correlation of two equally long series.
double rank_correlation(const std::vector<double>& a, const std::vector<double>& b);

}  // namespace coupletax
