#include "analysis/economy_analysis.hpp"

#include "analysis/file_rules.hpp"
#include "model/revenue_requirement.hpp"

namespace coupletax {

EconomyAnalysis analyse_economy_allocation(const TypeGrid& allocation) {
    EconomyAnalysis a;
    a.benchmark = linear_benchmark(allocation.economy());
    a.benchmark_welfare = welfare_of(a.benchmark.allocation);
    a.benchmark_budget = budget_of(a.benchmark.allocation);
    a.verification =
        verify_allocation(allocation, economy_file_rules(allocation, required_revenue(allocation)));
    a.welfare = welfare_of(allocation);
    a.gain = a.welfare - a.benchmark_welfare;
    a.figures = type_figures(allocation, &a.benchmark.allocation);
    a.participation = count_participation(a.figures);
    const double total = allocation.total_mass();
    for (std::size_t t = 0; t < a.figures.size(); ++t) {
        const TypeFigures& f = a.figures[t];
        const double share = allocation.mass_of(t) / total;
        if (works(f.wife_income, f.wife_wage)) a.wives_working += share;
        if (works(f.husband_income, f.husband_wage)) a.husbands_working += share;
    }
    a.jointness = measure_jointness(a.figures, allocation.husband_classes());
    a.pooling = find_pooling(a.figures);
    a.binding_map = map_binding(a.verification.binding, allocation.husband_classes(),
                                allocation.wife_classes());
    a.binding_lower = a.binding_map.lower;
    a.binding_higher = a.binding_map.higher;
    a.binding_mixed = a.binding_map.mixed;
    return a;
}

}  // namespace coupletax
