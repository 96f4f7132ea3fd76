/*
 * Ranks values through a sorted list of their indices, so that each rank lands back at its value's
 * original position. The correlation ranks both sides separately with the same tolerance and then
 * works on the ranks alone.
 */
#include "analysis/tied_ranks.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace coupletax {

std::vector<double> tied_ranks(const std::vector<double>& values, double tolerance) {
    std::vector<std::size_t> order(values.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return values[a] < values[b]; });
    std::vector<double> rank(values.size());
    for (std::size_t start = 0; start < order.size();) {
        std::size_t end = start + 1;
        // Chained: each value is compared with the one before it.
        while (end < order.size() && values[order[end]] - values[order[end - 1]] <= tolerance) {
            ++end;
        }
        // The group holds sorted positions start to end - 1, which are ranks start + 1 to end.
        // With start 1 and end 3, ranks 2 and 3 are shared as 2.5.
        const double shared = (static_cast<double>(start + end) + 1.0) / 2.0;
        for (std::size_t k = start; k < end; ++k) rank[order[k]] = shared;
        start = end;
    }
    return rank;
}

double tied_rank_correlation(const std::vector<double>& x, const std::vector<double>& y,
                             double tolerance) {
    if (x.size() != y.size() || x.size() < 2) return std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> rx = tied_ranks(x, tolerance);
    const std::vector<double> ry = tied_ranks(y, tolerance);
    const double n = static_cast<double>(x.size());
    // Sharing average ranks leaves their sum unchanged, so this mean holds whatever the ties.
    const double mean = (n + 1.0) / 2.0;
    double sxy = 0.0;
    double sxx = 0.0;
    double syy = 0.0;
    for (std::size_t k = 0; k < rx.size(); ++k) {
        sxy += (rx[k] - mean) * (ry[k] - mean);
        sxx += (rx[k] - mean) * (rx[k] - mean);
        syy += (ry[k] - mean) * (ry[k] - mean);
    }
    // A side that is all one group has every rank equal to the mean, which leaves its sum of
    // squares at zero and the quotient undefined.
    if (!(sxx > 0.0) || !(syy > 0.0)) return std::numeric_limits<double>::quiet_NaN();
    return sxy / std::sqrt(sxx * syy);
}

}  // namespace coupletax
