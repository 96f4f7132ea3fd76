#include "optimum/wedge_pattern.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "report/type_figures.hpp"

namespace coupletax {

namespace {

// Ranks 1..n, ties sharing the mean of the ranks they span.
std::vector<double> ranks(const std::vector<double>& values) {
    std::vector<std::size_t> order(values.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return values[a] < values[b]; });
    std::vector<double> rank(values.size());
    for (std::size_t start = 0; start < order.size();) {
        std::size_t end = start + 1;
        while (end < order.size() && values[order[end]] == values[order[start]]) ++end;
        const double mean = 0.5 * static_cast<double>(start + end + 1);
        for (std::size_t k = start; k < end; ++k) rank[order[k]] = mean;
        start = end;
    }
    return rank;
}

}  // namespace

double rank_correlation(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() < 2 || a.size() != b.size()) return std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> ra = ranks(a);
    const std::vector<double> rb = ranks(b);
    const double mean = 0.5 * static_cast<double>(a.size() + 1);
    double covariance = 0.0;
    double variance_a = 0.0;
    double variance_b = 0.0;
    for (std::size_t k = 0; k < a.size(); ++k) {
        covariance += (ra[k] - mean) * (rb[k] - mean);
        variance_a += (ra[k] - mean) * (ra[k] - mean);
        variance_b += (rb[k] - mean) * (rb[k] - mean);
    }
    return covariance / std::sqrt(variance_a * variance_b);
}

WedgePattern wife_wedge_pattern(const TypeGrid& allocation) {
    WedgePattern pattern;
    std::vector<double> husband_income;
    std::vector<double> wife_wedge;
    const int n = allocation.classes;
    // Rounded to WEDGE_RESOLUTION, so that equal wedges compare equal.
    const auto wedge_at = [&](int i, int j) {
        const Bundle& b = allocation.bundle(i, j);
        const double wage = allocation.wife_wage[static_cast<std::size_t>(j)];
        if (!(b.wife_income / wage > WORKING_HOURS))
            return std::numeric_limits<double>::quiet_NaN();
        const double wedge = spouse_wedge(b.consumption, b.wife_income, wage);
        return std::round(wedge / WEDGE_RESOLUTION) * WEDGE_RESOLUTION;
    };
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= n; ++j) {
            const double wedge = wedge_at(i, j);
            if (std::isnan(wedge)) continue;
            husband_income.push_back(allocation.bundle(i, j).husband_income);
            wife_wedge.push_back(wedge);
            if (i < n) {
                const double below = wedge_at(i + 1, j);
                if (std::isnan(below)) continue;
                ++pattern.column_steps;
                if (below < wedge) ++pattern.falling_steps;
                if (below > wedge) ++pattern.rising_steps;
            }
        }
    }
    pattern.working_wives = static_cast<int>(wife_wedge.size());
    pattern.rank_correlation = rank_correlation(husband_income, wife_wedge);
    return pattern;
}

}  // namespace coupletax
