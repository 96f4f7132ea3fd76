#include <cmath>
#include <limits>

#include "core/household.hpp"
#include "report/format.hpp"
#include "report/report.hpp"

namespace coupletax {

namespace {

constexpr double NOT_DEFINED = std::numeric_limits<double>::quiet_NaN();
constexpr double COUPLE_COUNT = CLASS_COUNT * CLASS_COUNT;

std::string type_label(int i, int j) {
    return "type (" + std::to_string(i) + "," + std::to_string(j) + ")";
}

// Why a type's own bundle lies outside the feasible set; every bound that
// fails is named.
std::string infeasibility_reasons(double c, double h1, double h2) {
    std::string reasons;
    const auto add = [&](const std::string& reason) {
        if (!reasons.empty()) reasons += "; ";
        reasons += reason;
    };
    // Tested the way the household model tests them, so that NaN hours
    // (never produced by finite inputs, but cheap to cover) fail too.
    if (!(c >= MIN_CONSUMPTION)) add("consumption " + format_fixed(c, 6) + " below 0.01");
    if (!(h1 >= 0.0)) add("husband's hours " + format_fixed(h1, 4) + " below 0");
    if (!(h1 <= MAX_HOURS)) add("husband's hours " + format_fixed(h1, 4) + " above 0.99");
    if (!(h2 >= 0.0)) add("wife's hours " + format_fixed(h2, 4) + " below 0");
    if (!(h2 <= MAX_HOURS)) add("wife's hours " + format_fixed(h2, 4) + " above 0.99");
    return reasons;
}

// Change of tax between two adjacent types over the change of one spouse's
// earnings, or NaN where that spouse earns (nearly) the same in both.
double marginal_rate(double tax_change, double earnings_change) {
    if (!(std::fabs(earnings_change) >= MIN_EARNINGS_CHANGE)) return NOT_DEFINED;
    return tax_change / earnings_change;
}

}  // namespace

AllocationAnalysis analyse_allocation(const WageTables& wages, const Allocation& a) {
    AllocationAnalysis r;
    for (auto* table : {&r.husband_marginal_rate, &r.wife_marginal_rate}) {
        for (auto& row : *table) row.fill(NOT_DEFINED);
    }

    std::vector<Violation> infeasible;
    std::vector<Violation> envy;
    bool all_feasible = true;
    double welfare = 0.0;
    r.largest_envy = -std::numeric_limits<double>::infinity();

    for (int i = 1; i <= CLASS_COUNT; ++i) {
        for (int j = 1; j <= CLASS_COUNT; ++j) {
            const double c = a.consumption[i][j];
            const double y1 = a.husband_income[i][j];
            const double y2 = a.wife_income[i][j];
            const double h1 = y1 / wages.husband_wage[i];
            const double h2 = y2 / wages.wife_wage[j];
            r.husband_hours[i][j] = h1;
            r.wife_hours[i][j] = h2;

            const double earnings = y1 + y2;
            const double tax = earnings - c;
            r.tax[i][j] = tax;
            r.average_rate[i][j] = earnings > 0.0 ? tax / earnings : NOT_DEFINED;
            r.budget += tax;
            r.total_earnings += earnings;
            if (tax > 0.0) {
                r.taxes_paid += tax;
                ++r.net_taxpayers;
            } else {
                r.transfers_received -= tax;
            }

            const double own = household_utility(c, h1, h2);
            r.utility[i][j] = own;
            if (own == INFEASIBLE) {
                all_feasible = false;
                infeasible.push_back({Violation::Kind::infeasible, i, j, 0, 0,
                                      type_label(i, j) + " has an infeasible bundle: " +
                                          infeasibility_reasons(c, h1, h2)});
                // A couple that cannot live on its own bundle has no
                // incentive condition to speak of: it is reported once, here.
                continue;
            }
            ++r.feasible_bundles;
            welfare += own;

            // Each neighbour's bundle, valued at this couple's wages.
            for (int p = i - 1; p <= i + 1; ++p) {
                for (int q = j - 1; q <= j + 1; ++q) {
                    if (p < 1 || p > CLASS_COUNT || q < 1 || q > CLASS_COUNT) continue;
                    if (p == i && q == j) continue;
                    const double mimic = utility_at(wages, a, i, j, p, q);
                    const double gain = mimic - own;
                    ++r.conditions_checked;
                    if (gain > r.largest_envy) r.largest_envy = gain;
                    if (gain > BINDING_TOLERANCE) {
                        ++r.conditions_violated;
                        envy.push_back({Violation::Kind::envy, i, j, p, q,
                                        type_label(i, j) + " would mimic (" + std::to_string(p) +
                                            "," + std::to_string(q) +
                                            "): " + format_fixed(mimic, 6) + " against own " +
                                            format_fixed(own, 6) + " (+" + format_general(gain, 3) +
                                            ")"});
                    } else if (std::fabs(gain) <= BINDING_TOLERANCE) {
                        ++r.conditions_binding;
                    }
                }
            }
        }
    }
    if (r.conditions_checked == 0) r.largest_envy = NOT_DEFINED;
    r.welfare = all_feasible ? welfare : NOT_DEFINED;

    // Implicit marginal rates between adjacent types along each spouse's
    // classes: the other spouse's class is held fixed, the tax change is
    // divided by this spouse's change of earnings.
    for (int i = 2; i <= CLASS_COUNT; ++i) {
        for (int j = 1; j <= CLASS_COUNT; ++j) {
            r.husband_marginal_rate[i][j] = marginal_rate(
                r.tax[i][j] - r.tax[i - 1][j], a.husband_income[i][j] - a.husband_income[i - 1][j]);
        }
    }
    for (int i = 1; i <= CLASS_COUNT; ++i) {
        for (int j = 2; j <= CLASS_COUNT; ++j) {
            r.wife_marginal_rate[i][j] = marginal_rate(
                r.tax[i][j] - r.tax[i][j - 1], a.wife_income[i][j] - a.wife_income[i][j - 1]);
        }
    }

    r.violations = std::move(infeasible);
    r.violations.insert(r.violations.end(), envy.begin(), envy.end());
    // Negated test, so that a budget that is not a number fails as well.
    if (!(std::fabs(r.budget) <= BUDGET_TOLERANCE)) {
        r.violations.push_back({Violation::Kind::budget, 0, 0, 0, 0,
                                "budget: earnings − consumption = " + format_fixed(r.budget, 6) +
                                    (r.budget < 0.0   ? ", a deficit"
                                     : r.budget > 0.0 ? ", a surplus"
                                                      : "") +
                                    " beyond ±" + format_general(BUDGET_TOLERANCE, 3)});
    }
    return r;
}

Benchmark compute_benchmark(const WageTables& wages) {
    Benchmark b;
    b.tax = search_linear_tax(wages);
    build_starting_allocation(wages, b.tax, b.allocation);
    b.analysis = analyse_allocation(wages, b.allocation);
    return b;
}

Report make_report(const WageTables& wages, const Allocation& allocation,
                   const Benchmark& benchmark) {
    Report report;
    report.allocation = allocation;
    report.result = analyse_allocation(wages, allocation);
    report.benchmark = &benchmark;
    report.welfare_gain = report.result.welfare - benchmark.analysis.welfare;
    report.consumption_equivalent = std::expm1(report.welfare_gain / COUPLE_COUNT);
    for (int i = 1; i <= CLASS_COUNT; ++i) {
        for (int j = 1; j <= CLASS_COUNT; ++j) {
            const double own = report.result.utility[i][j];
            report.utility_gain[i][j] =
                own == INFEASIBLE ? NOT_DEFINED : own - benchmark.analysis.utility[i][j];
        }
    }
    return report;
}

}  // namespace coupletax
