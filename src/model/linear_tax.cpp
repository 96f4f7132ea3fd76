/*
 * Finds the rate pair of highest welfare on the grid. For each pair a secant iteration on the
 * budget surplus settles the transfer, the couples' choices at that transfer are summed into
 * welfare, and the results are then ranked. Both sums work out each type's response afresh, with
 * the husband's class outer. Pairs share only the economy, which is read and not changed, so they
 * can be evaluated in any order provided the results are ranked in pair order.
 */
#include "model/linear_tax.hpp"

#include <limits>
#include <vector>

namespace coupletax {

TypeResponse respond(const Preferences& preferences, double w1, double w2, double husband_rate,
                     double wife_rate, double transfer) {
    const double n1 = (1.0 - husband_rate) * w1;
    const double n2 = (1.0 - wife_rate) * w2;
    // The same net wages serve the hours choice and the consumption, so the couple spends exactly
    // its after-tax income plus the transfer.
    return respond_to(choose_hours(preferences, n1, n2, transfer), n1, n2, transfer);
}

double budget_surplus(const Economy& economy, double husband_rate, double wife_rate,
                      double transfer) {
    double surplus = 0.0;
    for (int i = 1; i <= economy.husband_classes(); ++i) {
        const double w1 = economy.husband_wage[static_cast<std::size_t>(i)];
        for (int j = 1; j <= economy.wife_classes(); ++j) {
            const double w2 = economy.wife_wage[static_cast<std::size_t>(j)];
            const TypeResponse r =
                respond(economy.preferences, w1, w2, husband_rate, wife_rate, transfer);
            surplus = add_budget_term(surplus, w1, w2, r, economy.mass_of(economy.index(i, j)));
        }
    }
    // Exact when no revenue is required: x - 0 is x.
    return surplus - economy.revenue * economy.total_mass();
}

double linear_tax_welfare(const Economy& economy, double husband_rate, double wife_rate,
                          double transfer) {
    const Preferences& preferences = economy.preferences;
    // With log utility and no aversion, welfare is linear in the separate log terms, so each can
    // go straight into the running sum. Otherwise a couple's utility must be complete before the
    // transform is applied, since a curved transform of a sum is not the sum of the transforms.
    const bool linear_in_terms =
        preferences.family == PreferenceFamily::log && economy.planner.aversion == 0.0;
    double welfare = 0.0;
    for (int i = 1; i <= economy.husband_classes(); ++i) {
        const double w1 = economy.husband_wage[static_cast<std::size_t>(i)];
        for (int j = 1; j <= economy.wife_classes(); ++j) {
            const double w2 = economy.wife_wage[static_cast<std::size_t>(j)];
            const std::size_t t = economy.index(i, j);
            const double factor = economy.mass_of(t) * economy.weight_of(t);
            const TypeResponse r = respond(preferences, w1, w2, husband_rate, wife_rate, transfer);
            if (linear_in_terms) {
                welfare =
                    add_log_welfare_terms(welfare, r, factor, preferences.husband.leisure_weight,
                                          preferences.wife.leisure_weight);
                continue;
            }
            // At a balanced transfer every couple lies inside the feasible
            // set, so the terms are taken directly, as above.
            const double u =
                (hours_term(preferences.family, preferences.husband, r.husband_hours).value +
                 hours_term(preferences.family, preferences.wife, r.wife_hours).value) +
                std::log(r.consumption);
            welfare += factor * planner_transform(economy.planner.aversion, u);
        }
    }
    return welfare;
}

BalancedBudget balance_budget(const Economy& economy, double husband_rate, double wife_rate) {
    Secant secant;
    // The secant needs two points before its first step. This stores the surplus at the first
    // guess; the loop then supplies the one at the second guess. Without it the first step would
    // use the default surplus of 0.
    secant.previous_surplus =
        budget_surplus(economy, husband_rate, wife_rate, FIRST_TRANSFER_GUESS);
    while (!secant.done) {
        // One surplus evaluation per step, so a pair costs at most 101 with the one above.
        secant.advance(budget_surplus(economy, husband_rate, wife_rate, secant.current_transfer));
    }
    return {secant.current_transfer, secant.steps};
}

RatePairResult evaluate_rate_pair(const Economy& economy, int pair) {
    // The quotient moves the husband's rate and the remainder the wife's: pair 40 gives 40 / 31 =
    // 1 and 40 % 31 = 9, so 11 % and 19 %. Pairs run from 0 to RATE_PAIRS - 1.
    const double husband_rate = rate_of_percent(MIN_RATE_PERCENT + pair / RATE_STEPS);
    const double wife_rate = rate_of_percent(MIN_RATE_PERCENT + pair % RATE_STEPS);
    const double transfer = balance_budget(economy, husband_rate, wife_rate).transfer;
    return {transfer, linear_tax_welfare(economy, husband_rate, wife_rate, transfer)};
}

// The array must hold RATE_PAIRS entries, since the rates are recovered from each entry's position
// alone.
LinearTax best_rate_pair(const RatePairResult* results) {
    // From minus infinity, not INFEASIBLE: an averse planner's welfare can lie
    // far below -999 in a perfectly ordinary economy.
    LinearTax best{rate_of_percent(MIN_RATE_PERCENT), rate_of_percent(MIN_RATE_PERCENT), 0.0,
                   -std::numeric_limits<double>::infinity(), false};
    for (int pair = 0; pair < RATE_PAIRS; ++pair) {
        const RatePairResult& r = results[pair];
        // Strictly greater: a tie keeps the earlier pair, and a welfare
        // that is not a number is never selected.
        if (best.welfare < r.welfare) {
            best = {rate_of_percent(MIN_RATE_PERCENT + pair / RATE_STEPS),
                    rate_of_percent(MIN_RATE_PERCENT + pair % RATE_STEPS), r.transfer, r.welfare,
                    true};
        }
    }
    // A chosen welfare can itself lie below INFEASIBLE, so callers must go by the found flag, not
    // by the welfare, to tell whether a pair was selected.
    if (!best.found) best.welfare = INFEASIBLE;
    return best;
}

LinearTax search_linear_tax(const Economy& economy) {
    std::vector<RatePairResult> results;
    results.reserve(RATE_PAIRS);
    // Appending in ascending order puts pair k at index k, as the ranking expects.
    for (int pair = 0; pair < RATE_PAIRS; ++pair)
        results.push_back(evaluate_rate_pair(economy, pair));
    return best_rate_pair(results.data());
}

}  // namespace coupletax
