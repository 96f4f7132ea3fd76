// Who gains and who loses against the linear benchmark: the distribution
// behind the welfare gain.  A utilitarian gain can hide losers; the count
// and the largest loss show whether it does.
#pragma once

#include <limits>
#include <vector>

#include "analysis/type_figures.hpp"

namespace coupletax {

// A utility change within this counts as none.  The file's six decimals
// move a couple's own utility by about 1e-6 for typical bundles; in
// consumption terms 1e-6 is a ten-thousandth of a percent.
inline constexpr double UNCHANGED_UTILITY = 1e-6;

struct GainDistribution {
    int gainers = 0;
    int losers = 0;
    int unchanged = 0;
    int undefined = 0;  // types without a utility (infeasible bundles)
    // The largest gain and the largest loss, each as the utility change
    // (so the loss is negative, as in the text and every export), and the
    // type that has it; NaN and (0, 0) when nobody gains or loses.
    double largest_gain = std::numeric_limits<double>::quiet_NaN();
    int gain_i = 0;
    int gain_j = 0;
    double largest_loss = std::numeric_limits<double>::quiet_NaN();
    int loss_i = 0;
    int loss_j = 0;
};

// From the utility_gain of each type (type_figures with a benchmark).
GainDistribution distribute_gains(const std::vector<TypeFigures>& figures);

}  // namespace coupletax
