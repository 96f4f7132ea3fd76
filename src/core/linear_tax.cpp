#include "core/linear_tax.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/lanes.hpp"
#include "model/household.hpp"

namespace coupletax {

double budget_surplus(const WageTables& wages, double husband_rate, double wife_rate,
                      double transfer) {
    double surplus = 0.0;
    for (int i = 1; i <= CLASS_COUNT; ++i) {
        for (int j = 1; j <= CLASS_COUNT; ++j) {
            const TypeResponse r = respond(wages.husband_wage[i], wages.wife_wage[j], husband_rate,
                                           wife_rate, transfer);
            surplus = add_budget_term(surplus, wages.husband_wage[i], wages.wife_wage[j], r, 1.0);
        }
    }
    return surplus;
}

namespace {

// The two logarithms of a one-earner couple, kept with their arguments
// (the leisure term by leisure_log, which skips ln 1 = +0).  The logarithm
// is a function of its argument alone, so the same arguments give the same
// bits without the calls.
struct OneEarnerLogs {
    double consumption = std::numeric_limits<double>::quiet_NaN();  // equal to nothing
    double hours = 0.0;
    double log_consumption = 0.0;
    double leisure = 0.0;

    void update(double c, double h) {
        if (c == consumption && h == hours) return;
        consumption = c;
        hours = h;
        log_consumption = std::log(c);
        leisure = leisure_log(h);
    }
};

}  // namespace

double social_welfare(const WageTables& wages, double husband_rate, double wife_rate,
                      double transfer) {
    // Logarithms taken directly: at a balanced transfer every type lies
    // well inside the feasible set, so no INFEASIBLE test is made here.
    //
    // When the wife does not work, the husband's hours and the couple's
    // consumption come from the husband's class alone (her earnings add
    // +0), so they repeat along the row; when the husband does not work,
    // the wife's hours and the consumption repeat down the column.  Their
    // logarithms are taken once per distinct pair of arguments.
    std::array<OneEarnerLogs, CLASS_SLOTS> husband_at_home;  // [wife class]
    double welfare = 0.0;
    for (int i = 1; i <= CLASS_COUNT; ++i) {
        OneEarnerLogs wife_at_home;
        for (int j = 1; j <= CLASS_COUNT; ++j) {
            const TypeResponse r = respond(wages.husband_wage[i], wages.wife_wage[j], husband_rate,
                                           wife_rate, transfer);
            double log_c;
            double husband_leisure;
            double wife_leisure;
            if (r.wife_hours == 0.0) {
                wife_at_home.update(r.consumption, r.husband_hours);
                log_c = wife_at_home.log_consumption;
                husband_leisure = wife_at_home.leisure;
                wife_leisure = 0.0;
            } else if (r.husband_hours == 0.0) {
                OneEarnerLogs& logs = husband_at_home[j];
                logs.update(r.consumption, r.wife_hours);
                log_c = logs.log_consumption;
                husband_leisure = 0.0;
                wife_leisure = logs.leisure;
            } else {
                log_c = std::log(r.consumption);
                husband_leisure = leisure_log(r.husband_hours);
                wife_leisure = leisure_log(r.wife_hours);
            }
            // The sum of add_log_welfare_terms with unit factors (a product
            // with 1.0 is exact), the logarithms taken as above.
            welfare = ((welfare + log_c) + husband_leisure) + wife_leisure;
        }
    }
    return welfare;
}

namespace {

// The budget sums of two rate pairs run side by side, one per vector lane.
// The sums are chains of dependent additions, so two interleaved chains
// take hardly longer than one.

// budget_surplus for the same husband rate and two wife rates (and
// transfers), one per lane.  The hours choice is written without branches:
// both one-earner candidates are computed and the comparisons select, in
// the order of choose_hours.
Lanes budget_surplus_lanes(const WageTables& wages, double husband_rate, Lanes wife_rate,
                           Lanes transfer) {
    const Lanes zero{0.0, 0.0};
    const Lanes one{1.0, 1.0};
    const Lanes two{2.0, 2.0};
    const Lanes three{3.0, 3.0};
    Lanes surplus = zero;
    for (int i = 1; i <= CLASS_COUNT; ++i) {
        const double a1_scalar = (1.0 - husband_rate) * wages.husband_wage[i];
        const Lanes a1{a1_scalar, a1_scalar};
        const Lanes w1{wages.husband_wage[i], wages.husband_wage[i]};
        for (int j = 1; j <= CLASS_COUNT; ++j) {
            const Lanes w2{wages.wife_wage[j], wages.wife_wage[j]};
            const Lanes a2 = (one - wife_rate) * w2;
            const Lanes full_income = (a1 + a2) + transfer;
            Lanes x = one - full_income / (three * a1);
            Lanes y = one - full_income / (three * a2);
            const LaneMask husband_home = x < zero;
            y = husband_home ? (a2 - transfer) / (two * a2) : y;
            x = husband_home ? zero : x;
            const LaneMask wife_home = y < zero;
            x = wife_home ? (a1 - transfer) / (two * a1) : x;
            y = wife_home ? zero : y;
            x = x < zero ? zero : x;
            const Lanes c = (a1 * x + a2 * y) + transfer;
            surplus = ((w1 * x + surplus) + w2 * y) - c;
        }
    }
    return surplus;
}

}  // namespace

std::array<BalancedBudget, 2> balance_budget_pair(const WageTables& wages, double husband_rate,
                                                  double wife_rate_a, double wife_rate_b) {
    const Lanes wife_rate{wife_rate_a, wife_rate_b};
    std::array<Secant, 2> secant;
    const Lanes first = budget_surplus_lanes(wages, husband_rate, wife_rate,
                                             Lanes{FIRST_TRANSFER_GUESS, FIRST_TRANSFER_GUESS});
    secant[0].previous_surplus = first[0];
    secant[1].previous_surplus = first[1];
    while (!(secant[0].done && secant[1].done)) {
        const Lanes surplus =
            budget_surplus_lanes(wages, husband_rate, wife_rate,
                                 Lanes{secant[0].current_transfer, secant[1].current_transfer});
        for (std::size_t lane = 0; lane < 2; ++lane) {
            if (!secant[lane].done) secant[lane].advance(surplus[lane]);
        }
    }
    return {BalancedBudget{secant[0].current_transfer, secant[0].steps},
            BalancedBudget{secant[1].current_transfer, secant[1].steps}};
}

BalancedBudget balance_budget(const WageTables& wages, double husband_rate, double wife_rate) {
    Secant secant;
    secant.previous_surplus = budget_surplus(wages, husband_rate, wife_rate, FIRST_TRANSFER_GUESS);
    while (!secant.done) {
        secant.advance(budget_surplus(wages, husband_rate, wife_rate, secant.current_transfer));
    }
    return {secant.current_transfer, secant.steps};
}

LinearTax search_linear_tax(const WageTables& wages) {
    LinearTax best{rate_of_percent(MIN_RATE_PERCENT), rate_of_percent(MIN_RATE_PERCENT), 0.0,
                   INFEASIBLE, false};
    for (int hp = MIN_RATE_PERCENT; hp <= MAX_RATE_PERCENT; ++hp) {
        const double husband_rate = rate_of_percent(hp);
        // Wife rates two at a time (the last one paired with itself); the
        // pairs are then scored one after the other, in the order of the grid.
        for (int wp = MIN_RATE_PERCENT; wp <= MAX_RATE_PERCENT; wp += 2) {
            const int next = std::min(wp + 1, MAX_RATE_PERCENT);
            const std::array<BalancedBudget, 2> balanced = balance_budget_pair(
                wages, husband_rate, rate_of_percent(wp), rate_of_percent(next));
            for (int lane = 0; lane < (next > wp ? 2 : 1); ++lane) {
                const double wife_rate = rate_of_percent(wp + lane);
                const double transfer = balanced[static_cast<std::size_t>(lane)].transfer;
                const double welfare = social_welfare(wages, husband_rate, wife_rate, transfer);
                // Strictly greater: a tie keeps the earlier pair, and a
                // welfare that is not a number is never selected.
                if (best.welfare < welfare) {
                    best = {husband_rate, wife_rate, transfer, welfare, true};
                }
            }
        }
    }
    return best;
}

void build_starting_allocation(const WageTables& wages, const LinearTax& tax,
                               Allocation& allocation) {
    for (int i = 1; i <= CLASS_COUNT; ++i) {
        for (int j = 1; j <= CLASS_COUNT; ++j) {
            const double w1 = wages.husband_wage[i];
            const double w2 = wages.wife_wage[j];
            const double a1 = (1.0 - tax.husband_rate) * w1;
            const double a2 = (1.0 - tax.wife_rate) * w2;
            const Bundle b = linear_tax_bundle(choose_hours(a1, a2, tax.transfer), w1, w2,
                                               tax.husband_rate, tax.wife_rate, tax.transfer);
            allocation.husband_income[i][j] = b.husband_income;
            allocation.wife_income[i][j] = b.wife_income;
            allocation.consumption[i][j] = b.consumption;
        }
    }
}

}  // namespace coupletax
