/*
 * Computes the figures of an economy's allocation beside those of the linear benchmark built from
 * the same economy. The benchmark is solved first, because the gain, the consumption equivalent
 * and the per-type figures are all measured against it. The verification's binding list then feeds
 * the binding map, and the per-type figures feed participation, jointness and pooling.
 */
#include "analysis/economy_analysis.hpp"

#include "analysis/file_rules.hpp"
#include "model/revenue_requirement.hpp"

#include <cmath>
#include <utility>

namespace coupletax {

double consumption_equivalent(const TypeGrid& benchmark, double welfare) {
    const std::vector<TypeFigures> figures = type_figures(benchmark);
    const double rho = benchmark.planner.aversion;
    // W(d): the planner's welfare with every couple's utility raised by d.
    const auto shifted = [&](double d) {
        double w = 0.0;
        for (std::size_t t = 0; t < figures.size(); ++t) {
            w += benchmark.mass_of(t) * benchmark.weight_of(t) *
                 planner_transform(rho, figures[t].utility + d);
        }
        return w;
    };
    const double base = shifted(0.0);
    // With a NaN welfare each comparison below would be false, and the bisection would settle on a
    // finite but meaningless number.
    if (!std::isfinite(base) || !std::isfinite(welfare)) return std::nan("");
    // Without aversion the sum is linear in d, so no search is needed: a gain of 0.5 over a total
    // weight of 100 gives d = 0.005 and g of about 0.0050125. expm1 keeps the digits that exp(d) -
    // 1 would lose for a small d.
    if (rho == 0.0) {
        double weight = 0.0;
        for (std::size_t t = 0; t < figures.size(); ++t) {
            weight += benchmark.mass_of(t) * benchmark.weight_of(t);
        }
        return std::expm1((welfare - base) / weight);
    }
    // W rises with d: bracket the root, then bisect to the last bit.
    double low = 0.0;
    double high = 0.0;
    // The search goes up or down from 0 with doubling steps. For a root at 2.5 it tries 1, then 3,
    // and leaves the bracket 0 to 3.
    double step = welfare >= base ? 1.0 : -1.0;
    while (step > 0.0 ? shifted(high + step) < welfare : shifted(high + step) > welfare) {
        high += step;
        step *= 2.0;
        // A target that no shift reaches would keep the loop going, so it gives up here.
        if (std::fabs(step) > 1e6) return std::nan("");
    }
    high += step;
    // After a downward search `high` is the negative end, and the bisection needs the ends in
    // order.
    if (high < low) std::swap(low, high);
    for (int k = 0; k < 200 && low < high; ++k) {
        const double mid = low + (high - low) / 2.0;
        // A midpoint equal to an end means that no double lies between the two.
        if (mid == low || mid == high) break;
        (shifted(mid) < welfare ? low : high) = mid;
    }
    return std::expm1(low + (high - low) / 2.0);
}

EconomyAnalysis analyse_economy_allocation(const TypeGrid& allocation) {
    EconomyAnalysis a;
    a.benchmark = linear_benchmark(allocation.economy());
    a.benchmark_welfare = welfare_of(a.benchmark.allocation);
    a.benchmark_budget = budget_of(a.benchmark.allocation);
    // The floor is the economy's requirement itself, not the budget the benchmark happened to
    // reach.
    a.verification =
        verify_allocation(allocation, economy_file_rules(allocation, required_revenue(allocation)));
    a.welfare = welfare_of(allocation);
    a.gain = a.welfare - a.benchmark_welfare;
    a.consumption_equivalent = consumption_equivalent(a.benchmark.allocation, a.welfare);
    a.figures = type_figures(allocation, &a.benchmark.allocation);
    a.participation = count_participation(a.figures);
    const double total = allocation.total_mass();
    for (std::size_t t = 0; t < a.figures.size(); ++t) {
        const TypeFigures& f = a.figures[t];
        // Weighted by mass, unlike participation: of two types with masses 1 and 3, the second
        // counts for 0.75.
        const double share = allocation.mass_of(t) / total;
        if (works(f.wife_income, f.wife_wage)) a.wives_working += share;
        if (works(f.husband_income, f.husband_wage)) a.husbands_working += share;
    }
    a.jointness = measure_jointness(a.figures, allocation.husband_classes());
    a.pooling = find_pooling(a.figures, POOLING_DISTANCE);
    a.binding_map = map_binding(a.verification.binding, allocation.husband_classes(),
                                allocation.wife_classes());
    a.binding_lower = a.binding_map.lower;
    a.binding_higher = a.binding_map.higher;
    a.binding_mixed = a.binding_map.mixed;
    return a;
}

}  // namespace coupletax
