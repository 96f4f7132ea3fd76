#include "analysis/jointness.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace coupletax {

namespace {

constexpr double NOT_DEFINED = std::numeric_limits<double>::quiet_NaN();

// Ranks 1..n, tied values sharing the average of the ranks they span.
std::vector<double> ranks(const std::vector<double>& values) {
    std::vector<std::size_t> order(values.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return values[a] < values[b]; });
    std::vector<double> rank(values.size());
    for (std::size_t start = 0; start < order.size();) {
        std::size_t end = start + 1;
        while (end < order.size() && values[order[end]] == values[order[start]]) ++end;
        const double shared = (static_cast<double>(start + end) + 1.0) / 2.0;
        for (std::size_t k = start; k < end; ++k) rank[order[k]] = shared;
        start = end;
    }
    return rank;
}

// Wedges computed from rounded incomes differ in the last bits even where
// the schedule is linear; ranked raw, such noise would decide the order.
// Values are ranked on a grid of a billionth so that equal rates tie.
double on_rank_grid(double value) { return std::round(value * 1e9); }

SpouseJointness measure(const std::vector<TypeFigures>& figures, bool wife) {
    SpouseJointness s;
    // The grid's shape from its last type, (N, M): husband class outer.
    const int husband_classes = figures.empty() ? 0 : figures.back().husband_class;
    const int wife_classes = figures.empty() ? 0 : figures.back().wife_class;
    const int own_classes = wife ? wife_classes : husband_classes;
    const int other_classes = wife ? husband_classes : wife_classes;
    const auto at = [&](int own, int other) -> const TypeFigures& {
        // Husband class outer: the wife's own class is the column.
        const int i = wife ? other : own;
        const int j = wife ? own : other;
        return figures[static_cast<std::size_t>((i - 1) * wife_classes + (j - 1))];
    };
    const auto wedge = [&](const TypeFigures& f) { return wife ? f.wife_wedge : f.husband_wedge; };
    s.by_line.assign(static_cast<std::size_t>(own_classes), WedgeSteps{});
    for (int own = 1; own <= own_classes; ++own) {
        WedgeSteps& line = s.by_line[static_cast<std::size_t>(own - 1)];
        for (int other = 2; other <= other_classes; ++other) {
            const double before = wedge(at(own, other - 1));
            const double after = wedge(at(own, other));
            if (std::isnan(before) || std::isnan(after)) continue;
            const double step = after - before;
            if (step > WEDGE_STEP_TOLERANCE) {
                ++line.rise;
            } else if (step < -WEDGE_STEP_TOLERANCE) {
                ++line.fall;
            } else {
                ++line.stay;
            }
        }
        s.steps.rise += line.rise;
        s.steps.fall += line.fall;
        s.steps.stay += line.stay;
    }
    std::vector<double> wedges;
    std::vector<double> partner_incomes;
    for (const TypeFigures& f : figures) {
        const double w = wedge(f);
        if (std::isnan(w)) continue;
        wedges.push_back(w);
        partner_incomes.push_back(wife ? f.husband_income : f.wife_income);
    }
    s.workers = static_cast<int>(wedges.size());
    if (wedges.size() >= 3) {
        const auto [low, high] = std::minmax_element(wedges.begin(), wedges.end());
        if (*high - *low > WEDGE_STEP_TOLERANCE) {
            for (double& w : wedges) w = on_rank_grid(w);
            s.rank_correlation = spearman_correlation(partner_incomes, wedges);
        }
    }
    return s;
}

}  // namespace

double spearman_correlation(const std::vector<double>& x, const std::vector<double>& y) {
    if (x.size() != y.size() || x.size() < 2) return NOT_DEFINED;
    const std::vector<double> rx = ranks(x);
    const std::vector<double> ry = ranks(y);
    const double n = static_cast<double>(x.size());
    const double mean = (n + 1.0) / 2.0;
    double sxy = 0.0;
    double sxx = 0.0;
    double syy = 0.0;
    for (std::size_t k = 0; k < rx.size(); ++k) {
        sxy += (rx[k] - mean) * (ry[k] - mean);
        sxx += (rx[k] - mean) * (rx[k] - mean);
        syy += (ry[k] - mean) * (ry[k] - mean);
    }
    if (!(sxx > 0.0) || !(syy > 0.0)) return NOT_DEFINED;
    return sxy / std::sqrt(sxx * syy);
}

Jointness measure_jointness(const std::vector<TypeFigures>& figures, int /*classes*/) {
    return {measure(figures, true), measure(figures, false)};
}

}  // namespace coupletax
