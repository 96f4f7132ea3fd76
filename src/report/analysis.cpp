/*
 * Turns an allocation over the class-by-class grid of couples into the figures a report shows. The
 * allocation is laid out as a type grid, verified, and broken into per-type figures, from which
 * the tables, totals and welfare are filled. The benchmark passes through the same analysis, so
 * its welfare and utilities can be subtracted from those of the allocation reported on. A
 * comparison then relates two finished reports by their welfare gains. Undefined figures travel as
 * NaN rather than as errors.
 */
#include <cmath>
#include <limits>

#include "analysis/format.hpp"
#include "model/linear_benchmark.hpp"
#include "model/type_grid.hpp"
#include "report/report.hpp"

namespace coupletax {

namespace {

constexpr double NOT_DEFINED = std::numeric_limits<double>::quiet_NaN();
constexpr double COUPLE_COUNT = CLASS_COUNT * CLASS_COUNT;

// Change of tax between two adjacent types over the change of one spouse's
// earnings, or NaN where that spouse earns (nearly) the same in both.
double tax_change_rate(double tax_change, double earnings_change) {
    // The test is negated so that a NaN change of earnings, which fails every comparison, also
    // ends here instead of reaching the division.
    if (!(std::fabs(earnings_change) >= MIN_EARNINGS_CHANGE)) return NOT_DEFINED;
    return tax_change / earnings_change;
}

// The built-in economy at the given wages (the program's tables).
Economy builtin_grid_economy(const WageTables& wages) { return grid_of(wages, Allocation{}); }

}  // namespace

AllocationAnalysis analyse_allocation(const WageTables& wages, const Allocation& a) {
    AllocationAnalysis r;
    // The loops below start at class 2 along the spouse's own classes, so the lowest class, which
    // has no lower neighbour, keeps this NaN.
    for (auto* table : {&r.husband_tax_change_rate, &r.wife_tax_change_rate}) {
        for (auto& row : *table) row.fill(NOT_DEFINED);
    }

    const TypeGrid grid = grid_of(wages, a);
    Verification checked = verify_allocation(grid, report_rules());
    r.feasible_bundles = checked.feasible_bundles;
    r.budget = checked.budget;
    r.conditions_checked = checked.conditions_checked;
    r.conditions_violated = checked.conditions_violated;
    r.conditions_binding = checked.conditions_binding;
    r.largest_envy = checked.largest_envy;
    r.violations = std::move(checked.violations);
    r.binding_map = map_binding(checked.binding, CLASS_COUNT);

    // The grids and the totals, from the per-type figures in grid order.
    r.figures = type_figures(grid);
    bool all_feasible = true;
    double welfare = 0.0;
    for (const TypeFigures& f : r.figures) {
        const int i = f.husband_class;
        const int j = f.wife_class;
        r.husband_hours[i][j] = f.husband_hours;
        r.wife_hours[i][j] = f.wife_hours;
        r.tax[i][j] = f.tax;
        r.average_rate[i][j] = f.average_rate;
        r.husband_wedge[i][j] = f.husband_wedge;
        r.wife_wedge[i][j] = f.wife_wedge;
        r.husband_wedge_bound[i][j] = f.husband_wedge_bound;
        r.wife_wedge_bound[i][j] = f.wife_wedge_bound;

        r.total_earnings += f.husband_income + f.wife_income;
        // A tax of exactly zero goes to the else branch: it adds nothing and is not counted as a
        // net taxpayer. A tax of -0.2 raises the transfers by 0.2, so that total stays
        // non-negative.
        if (f.tax > 0.0) {
            r.taxes_paid += f.tax;
            ++r.net_taxpayers;
        } else {
            r.transfers_received -= f.tax;
        }
        // The table stores INFEASIBLE instead of NaN because make_report finds these cells with
        // ==, which NaN never satisfies.
        if (std::isnan(f.utility)) {
            r.utility[i][j] = INFEASIBLE;
            all_feasible = false;
        } else {
            r.utility[i][j] = f.utility;
            welfare += f.utility;
        }
    }
    // One infeasible type leaves the whole sum undefined, since a total over the remaining couples
    // would not be comparable with another allocation's.
    r.welfare = all_feasible ? welfare : NOT_DEFINED;
    r.jointness = measure_jointness(r.figures, CLASS_COUNT, FigureSource::six_decimals);
    r.participation = count_participation(r.figures);
    r.pooling = find_pooling(r.figures);

    // The secondary figure, between adjacent types along each spouse's
    // classes: the other spouse's class is held fixed, the couple's tax
    // change is divided by this spouse's change of earnings.
    for (int i = 2; i <= CLASS_COUNT; ++i) {
        for (int j = 1; j <= CLASS_COUNT; ++j) {
            // If the tax rises by 0.03 while his earnings rise by 0.1, the rate is 0.3.
            r.husband_tax_change_rate[i][j] = tax_change_rate(
                r.tax[i][j] - r.tax[i - 1][j], a.husband_income[i][j] - a.husband_income[i - 1][j]);
        }
    }
    for (int i = 1; i <= CLASS_COUNT; ++i) {
        for (int j = 2; j <= CLASS_COUNT; ++j) {
            r.wife_tax_change_rate[i][j] = tax_change_rate(
                r.tax[i][j] - r.tax[i][j - 1], a.wife_income[i][j] - a.wife_income[i][j - 1]);
        }
    }

    return r;
}

Benchmark compute_benchmark(const WageTables& wages) {
    Benchmark b;
    const Economy economy = builtin_grid_economy(wages);
    b.tax = search_linear_tax(economy);
    b.allocation = table_of(
        linear_tax_allocation(economy, b.tax.husband_rate, b.tax.wife_rate, b.tax.transfer));
    b.analysis = analyse_allocation(wages, b.allocation);
    return b;
}

// The report keeps only a pointer to the benchmark, so the caller must keep that object alive as
// long as the report is used.
Report make_report(const WageTables& wages, const Allocation& allocation,
                   const Benchmark& benchmark) {
    Report report;
    report.allocation = allocation;
    report.result = analyse_allocation(wages, allocation);
    report.benchmark = &benchmark;
    report.welfare_gain = report.result.welfare - benchmark.analysis.welfare;
    // The gain is averaged per couple before exponentiation: an average of 0.01 gives about
    // 0.01005, or 1.005%. A NaN welfare on either side carries through to here.
    report.consumption_equivalent = std::expm1(report.welfare_gain / COUPLE_COUNT);
    for (int i = 1; i <= CLASS_COUNT; ++i) {
        for (int j = 1; j <= CLASS_COUNT; ++j) {
            const double own = report.result.utility[i][j];
            report.utility_gain[i][j] =
                own == INFEASIBLE ? NOT_DEFINED : own - benchmark.analysis.utility[i][j];
        }
    }
    const TypeGrid benchmark_grid = grid_of(wages, benchmark.allocation);
    report.figures = type_figures(grid_of(wages, allocation), &benchmark_grid);
    report.gains = distribute_gains(report.figures);
    return report;
}

// Takes the other report by value and moves it into the result. The share is NaN when the other
// gain is zero; gains of 0.02 against 0.04 give 0.5.
Comparison compare_reports(const Report& report, Report other, std::string label) {
    Comparison c;
    c.gain_share =
        other.welfare_gain != 0.0 ? report.welfare_gain / other.welfare_gain : NOT_DEFINED;
    c.other = std::move(other);
    c.label = std::move(label);
    return c;
}

}  // namespace coupletax
