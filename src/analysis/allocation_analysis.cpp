/*
 * Turns a grid of couple types into the figures a report needs, and converts a welfare level into
 * an equivalent proportional change of consumption. One of two rule sets, for a result file or for
 * an economy file's solution, fixes the budget requirement, the figure source and the pooling
 * distance. The analysis verifies the grid first, then derives per-type figures, from which the
 * totals, jointness, participation, pooling and tax change rates follow. Undefined quantities
 * travel as NaN instead of raising an error.
 */
#include "analysis/allocation_analysis.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include "analysis/file_rules.hpp"
#include "model/linear_benchmark.hpp"
#include "model/revenue_requirement.hpp"

namespace coupletax {

namespace {

constexpr double NOT_DEFINED = std::numeric_limits<double>::quiet_NaN();

// Change of tax between two adjacent types over the change of one spouse's
// earnings, or NaN where that spouse earns (nearly) the same in both.
double tax_change_rate(double tax_change, double earnings_change) {
    // Written as a negated >= so that a NaN change of earnings is also caught here and gives NaN.
    if (!(std::fabs(earnings_change) >= MIN_EARNINGS_CHANGE)) return NOT_DEFINED;
    return tax_change / earnings_change;
}

}  // namespace

AnalysisRules result_file_analysis() {
    AnalysisRules rules;
    rules.verification = report_rules();
    rules.budget_requirement = 0.0;
    rules.source = FigureSource::six_decimals;
    rules.pooling_distance = 0.0;
    return rules;
}

AnalysisRules economy_file_analysis(const Economy& economy) {
    AnalysisRules rules;
    // Set before the verification rules, which take this same requirement as an argument.
    rules.budget_requirement = required_revenue(economy);
    rules.verification = economy_file_rules(economy, rules.budget_requirement);
    rules.source = FigureSource::solver;
    rules.pooling_distance = POOLING_DISTANCE;
    return rules;
}

AllocationAnalysis analyse_allocation(const TypeGrid& grid, const AnalysisRules& rules,
                                      const TypeGrid* benchmark) {
    AllocationAnalysis r;
    r.husband_classes = grid.husband_classes();
    r.wife_classes = grid.wife_classes();

    Verification checked = verify_allocation(grid, rules.verification);
    r.feasible_bundles = checked.feasible_bundles;
    r.budget = checked.budget;
    r.conditions_checked = checked.conditions_checked;
    r.conditions_violated = checked.conditions_violated;
    r.conditions_binding = checked.conditions_binding;
    r.largest_envy = checked.largest_envy;
    r.violations = std::move(checked.violations);
    r.binding_map = map_binding(checked.binding, r.husband_classes, r.wife_classes);

    // The totals from the per-type figures in grid order.
    r.figures = type_figures(grid, benchmark);
    bool all_feasible = true;
    const double total_mass = grid.total_mass();
    for (std::size_t t = 0; t < r.figures.size(); ++t) {
        const TypeFigures& f = r.figures[t];
        const double mass = grid.mass_of(t);
        r.total_earnings += mass * (f.husband_income + f.wife_income);
        // A tax of exactly zero goes to the other branch: it adds nothing to the transfers and the
        // type is not counted as a net taxpayer.
        if (f.tax > 0.0) {
            r.taxes_paid += mass * f.tax;
            ++r.net_taxpayers;
        } else {
            // Tax is negative here, so subtracting builds a positive total: mass 0.01 with tax
            // -0.2 adds 0.002.
            r.transfers_received -= mass * f.tax;
        }
        // One type with undefined utility is enough to leave the whole allocation's welfare
        // undefined.
        if (std::isnan(f.utility)) all_feasible = false;
        const double share = mass / total_mass;
        if (works(f.wife_income, f.wife_wage)) r.wives_working += share;
        if (works(f.husband_income, f.husband_wage)) r.husbands_working += share;
    }
    r.welfare = all_feasible ? welfare_of(grid) : NOT_DEFINED;
    r.jointness = measure_jointness(r.figures, r.husband_classes, rules.source);
    r.participation = count_participation(r.figures);
    r.pooling = find_pooling(r.figures, rules.pooling_distance);

    // The secondary figure, between adjacent types along each spouse's
    // classes: the other spouse's class is held fixed, the couple's tax
    // change is divided by this spouse's change of earnings.
    r.husband_tax_change_rate.assign(r.figures.size(), NOT_DEFINED);
    r.wife_tax_change_rate.assign(r.figures.size(), NOT_DEFINED);
    for (int i = 1; i <= r.husband_classes; ++i) {
        for (int j = 1; j <= r.wife_classes; ++j) {
            const TypeFigures& f = r.at(i, j);
            if (i > 1) {
                const TypeFigures& below = r.at(i - 1, j);
                r.husband_tax_change_rate[r.index(i, j)] =
                    tax_change_rate(f.tax - below.tax, grid.bundle(i, j).husband_income -
                                                           grid.bundle(i - 1, j).husband_income);
            }
            if (j > 1) {
                const TypeFigures& before = r.at(i, j - 1);
                r.wife_tax_change_rate[r.index(i, j)] =
                    tax_change_rate(f.tax - before.tax, grid.bundle(i, j).wife_income -
                                                            grid.bundle(i, j - 1).wife_income);
            }
        }
    }
    return r;
}

// Finds the uniform utility shift d at which the benchmark's welfare equals the given one, and
// returns exp(d) - 1. A welfare below the benchmark's gives a negative result; a non-finite
// welfare on either side gives NaN.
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
    if (!std::isfinite(base) || !std::isfinite(welfare)) return std::nan("");
    // Without aversion welfare is treated as linear in d, so one division replaces the search: a
    // gap of 0.02 over a total weight of 1 gives d = 0.02, returned as about 0.0202.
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
    double step = welfare >= base ? 1.0 : -1.0;
    // The trial shifts run 1, 3, 7, 15 and so on, or their negatives. For a root at 5, 1 and 3
    // fall short and 7 stops the loop, leaving the bracket 0 to 7.
    while (step > 0.0 ? shifted(high + step) < welfare : shifted(high + step) > welfare) {
        high += step;
        step *= 2.0;
        // Gives up when the target stays out of reach, which would otherwise keep the loop
        // running.
        if (std::fabs(step) > 1e6) return std::nan("");
    }
    high += step;
    // After a downward search high is the negative end, and the bisection needs the ends in
    // ascending order.
    if (high < low) std::swap(low, high);
    // The cap matters for a root at zero, where high keeps halving and would take far more rounds
    // to meet low.
    for (int k = 0; k < 200 && low < high; ++k) {
        const double mid = low + (high - low) / 2.0;
        // The midpoint rounds to an end once no double lies between the two.
        if (mid == low || mid == high) break;
        (shifted(mid) < welfare ? low : high) = mid;
    }
    return std::expm1(low + (high - low) / 2.0);
}

}  // namespace coupletax
