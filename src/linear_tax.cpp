#include "linear_tax.hpp"

#include <cmath>

#include "household.hpp"

namespace coupletax {

namespace {

// What a couple of type (i, j) does under the rates and a transfer.
struct TypeResponse {
    double husband_hours;
    double wife_hours;
    double consumption;
};

TypeResponse respond(const WageTables& wages, int i, int j, double husband_rate, double wife_rate,
                     double transfer) {
    const double a1 = (1.0 - husband_rate) * wages.husband_wage[i];
    const double a2 = (1.0 - wife_rate) * wages.wife_wage[j];
    const HoursChoice hours = choose_hours(a1, a2, transfer);
    const double c = (a1 * hours.husband + a2 * hours.wife) + transfer;
    return {hours.husband, hours.wife, c};
}

// ln(1 - h).  A spouse who does not work (h exactly 0) contributes ln 1,
// which is exactly +0; adding +0 leaves the running sum's bits unchanged,
// so that logarithm is not taken.  (The sum is never -0: it starts at +0
// and a logarithm is never -0.)
double leisure_log(double hours) { return hours == 0.0 ? 0.0 : std::log(1.0 - hours); }

}  // namespace

double budget_surplus(const WageTables& wages, double husband_rate, double wife_rate,
                      double transfer) {
    double surplus = 0.0;
    for (int i = 1; i <= CLASS_COUNT; ++i) {
        for (int j = 1; j <= CLASS_COUNT; ++j) {
            const TypeResponse r = respond(wages, i, j, husband_rate, wife_rate, transfer);
            surplus = ((wages.husband_wage[i] * r.husband_hours + surplus) +
                       wages.wife_wage[j] * r.wife_hours) -
                      r.consumption;
        }
    }
    return surplus;
}

double social_welfare(const WageTables& wages, double husband_rate, double wife_rate,
                      double transfer) {
    // Logarithms taken directly: at a balanced transfer every type lies
    // well inside the feasible set, so no INFEASIBLE test is made here.
    double welfare = 0.0;
    for (int i = 1; i <= CLASS_COUNT; ++i) {
        for (int j = 1; j <= CLASS_COUNT; ++j) {
            const TypeResponse r = respond(wages, i, j, husband_rate, wife_rate, transfer);
            welfare = ((welfare + std::log(r.consumption)) + leisure_log(r.husband_hours)) +
                      leisure_log(r.wife_hours);
        }
    }
    return welfare;
}

BalancedBudget balance_budget(const WageTables& wages, double husband_rate, double wife_rate) {
    double previous_transfer = FIRST_TRANSFER_GUESS;
    double current_transfer = SECOND_TRANSFER_GUESS;
    double previous_surplus = budget_surplus(wages, husband_rate, wife_rate, previous_transfer);
    int steps = 0;
    while (steps < MAX_SECANT_STEPS) {
        ++steps;
        const double current_surplus =
            budget_surplus(wages, husband_rate, wife_rate, current_transfer);
        const double surplus_change = current_surplus - previous_surplus;
        if (surplus_change == 0.0) {
            // The secant through two equal surpluses is flat: stay at the
            // current transfer instead of dividing by zero.
            break;
        }
        const double next_transfer =
            current_transfer -
            ((current_transfer - previous_transfer) * current_surplus) / surplus_change;
        previous_transfer = current_transfer;
        current_transfer = next_transfer;
        previous_surplus = current_surplus;
        if (current_surplus * current_surplus < SQUARED_SURPLUS_TOLERANCE) {
            // Keep the point just computed, one step beyond the tested one.
            break;
        }
    }
    return {current_transfer, steps};
}

LinearTax search_linear_tax(const WageTables& wages) {
    LinearTax best{rate_of_percent(MIN_RATE_PERCENT), rate_of_percent(MIN_RATE_PERCENT), 0.0,
                   INFEASIBLE, false};
    for (int hp = MIN_RATE_PERCENT; hp <= MAX_RATE_PERCENT; ++hp) {
        const double husband_rate = rate_of_percent(hp);
        for (int wp = MIN_RATE_PERCENT; wp <= MAX_RATE_PERCENT; ++wp) {
            const double wife_rate = rate_of_percent(wp);
            const double transfer = balance_budget(wages, husband_rate, wife_rate).transfer;
            const double welfare = social_welfare(wages, husband_rate, wife_rate, transfer);
            // Strictly greater: a tie keeps the earlier pair, and a welfare
            // that is not a number is never selected.
            if (best.welfare < welfare) {
                best = {husband_rate, wife_rate, transfer, welfare, true};
            }
        }
    }
    return best;
}

void build_starting_allocation(const WageTables& wages, double best_husband_rate,
                               double best_wife_rate, double best_transfer,
                               Allocation& allocation) {
    for (int i = 1; i <= CLASS_COUNT; ++i) {
        for (int j = 1; j <= CLASS_COUNT; ++j) {
            const double a1 = (1.0 - best_husband_rate) * wages.husband_wage[i];
            const double a2 = (1.0 - best_wife_rate) * wages.wife_wage[j];
            const HoursChoice hours = choose_hours(a1, a2, best_transfer);
            allocation.husband_income[i][j] = hours.husband * wages.husband_wage[i];
            allocation.wife_income[i][j] = hours.wife * wages.wife_wage[j];
            // After-tax earnings from the gross incomes just stored, plus the
            // transfer (not net wage times hours: the last bit can differ).
            allocation.consumption[i][j] =
                ((1.0 - best_husband_rate) * allocation.husband_income[i][j] +
                 (1.0 - best_wife_rate) * allocation.wife_income[i][j]) +
                best_transfer;
        }
    }
}

}  // namespace coupletax
