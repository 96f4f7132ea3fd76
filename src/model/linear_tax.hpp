// The linear tax: a proportional rate on each spouse's income and a
// lump-sum transfer.  What a couple does under it, the budget and welfare
// sums over an economy, the secant iteration that balances the budget, and
// the program's search over the grid of rate pairs, for any economy.
//
// The built-in economy's search is the program's own (src/core computes it
// on fixed tables, two rate pairs at a time); on the built-in economy these
// functions give its rates, transfer and welfare to the bit (a test holds
// them to it), because every per-type term below is the one the program
// adds, in its order, and a factor that is 1 is exact.
#pragma once

#include <cmath>

#include "model/economy.hpp"
#include "model/household.hpp"

namespace coupletax {

// Rate grid: k * 0.01 for k = 10..40, each a product, not a running sum.
inline constexpr int MIN_RATE_PERCENT = 10;
inline constexpr int MAX_RATE_PERCENT = 40;
inline constexpr int MAX_SECANT_STEPS = 100;
inline constexpr double SQUARED_SURPLUS_TOLERANCE = 0.001;
inline constexpr double FIRST_TRANSFER_GUESS = 0.1;
inline constexpr double SECOND_TRANSFER_GUESS = 0.05;

inline double rate_of_percent(int percent) { return percent * 0.01; }

struct LinearTax {
    double husband_rate;
    double wife_rate;
    double transfer;
    double welfare;
    // False when no rate pair reached a welfare above INFEASIBLE (possible
    // only in a degenerate economy).  The rates are then the lowest grid
    // point 0.10 / 0.10 with no transfer, and the welfare is INFEASIBLE.
    bool found;
};

struct BalancedBudget {
    double transfer;  // the point one secant step beyond the last tested one
    int steps;        // secant steps taken, 1..MAX_SECANT_STEPS
};

// What a couple of wages (w1, w2) does under the rates and a transfer: its
// hours and the consumption net wage times hours plus the transfer.
struct TypeResponse {
    double husband_hours;
    double wife_hours;
    double consumption;
};

inline TypeResponse respond_to(const HoursChoice& hours, double n1, double n2, double transfer) {
    return {hours.husband, hours.wife, (n1 * hours.husband + n2 * hours.wife) + transfer};
}

// The built-in household (log, unit weights).
inline TypeResponse respond(double w1, double w2, double husband_rate, double wife_rate,
                            double transfer) {
    const double n1 = (1.0 - husband_rate) * w1;
    const double n2 = (1.0 - wife_rate) * w2;
    return respond_to(choose_hours(n1, n2, transfer), n1, n2, transfer);
}

// Any household.
TypeResponse respond(const Preferences& preferences, double w1, double w2, double husband_rate,
                     double wife_rate, double transfer);

// One type's part of the budget surplus, `mass` couples of it: their gross
// incomes minus their consumption, added to the running sum in the
// program's order.
inline double add_budget_term(double surplus, double w1, double w2, const TypeResponse& r,
                              double mass) {
    return ((mass * (w1 * r.husband_hours) + surplus) + mass * (w2 * r.wife_hours)) -
           mass * r.consumption;
}

// ln(1 - h).  A spouse who does not work (h exactly 0) contributes ln 1,
// which is exactly +0; adding +0 leaves the running sum's bits unchanged,
// so that logarithm is not taken.  (The sum is never -0: it starts at +0
// and a logarithm is never -0.)
inline double leisure_log(double hours) { return hours == 0.0 ? 0.0 : std::log(1.0 - hours); }

// One type's part of the welfare of the built-in criterion, `factor` =
// mass times welfare weight, log weights a1, a2: the terms are added one by
// one, consumption first (the planner's criterion is linear in them at
// rho = 0).
inline double add_log_welfare_terms(double welfare, const TypeResponse& r, double factor, double a1,
                                    double a2) {
    return ((welfare + factor * std::log(r.consumption)) +
            (factor * a1) * leisure_log(r.husband_hours)) +
           (factor * a2) * leisure_log(r.wife_hours);
}

// The bundle a couple chooses under the linear tax: the gross incomes from
// its hours, and consumption as after-tax income of those incomes plus the
// transfer (not net wage times hours: the last bit can differ).
inline Bundle linear_tax_bundle(const HoursChoice& hours, double w1, double w2, double husband_rate,
                                double wife_rate, double transfer) {
    Bundle b{};
    b.husband_income = hours.husband * w1;
    b.wife_income = hours.wife * w2;
    b.consumption =
        ((1.0 - husband_rate) * b.husband_income + (1.0 - wife_rate) * b.wife_income) + transfer;
    return b;
}

// The secant iteration of one rate pair on the transfer, one step at a time,
// from the guesses 0.1 and 0.05.  It stops once the squared surplus falls
// below the tolerance, after 100 steps, or when two successive surpluses are
// equal (the secant would divide by zero); in the last case it keeps the
// current transfer.
struct Secant {
    double previous_transfer = FIRST_TRANSFER_GUESS;
    double current_transfer = SECOND_TRANSFER_GUESS;
    double previous_surplus = 0.0;
    int steps = 0;
    bool done = false;

    // Takes the surplus at current_transfer and moves on to the next point.
    void advance(double current_surplus) {
        ++steps;
        const double surplus_change = current_surplus - previous_surplus;
        if (surplus_change == 0.0) {
            // The secant through two equal surpluses is flat: stay at the
            // current transfer instead of dividing by zero.
            done = true;
            return;
        }
        const double next_transfer =
            current_transfer -
            ((current_transfer - previous_transfer) * current_surplus) / surplus_change;
        previous_transfer = current_transfer;
        current_transfer = next_transfer;
        previous_surplus = current_surplus;
        // Keep the point just computed, one step beyond the tested one.
        done = current_surplus * current_surplus < SQUARED_SURPLUS_TOLERANCE ||
               steps == MAX_SECANT_STEPS;
    }
};

// The economy's budget surplus under the linear tax: the sum over types of
// mass times (gross incomes - consumption), minus the revenue required of
// every couple.  Zero means the budget raises exactly the revenue.
double budget_surplus(const Economy& economy, double husband_rate, double wife_rate,
                      double transfer);

// The planner's welfare W = sum m w Phi(u) of the couples' choices.
double linear_tax_welfare(const Economy& economy, double husband_rate, double wife_rate,
                          double transfer);

BalancedBudget balance_budget(const Economy& economy, double husband_rate, double wife_rate);

// All 961 rate pairs, husband rate outer, wife rate inner, both ascending;
// the first pair of strictly highest welfare wins.
LinearTax search_linear_tax(const Economy& economy);

// The search in two parts, so that its pairs can be computed in any order
// (on threads: optimum/linear_search.hpp) and chosen among in the search's:
// pair k of the search's order has the husband's rate of percent
// 10 + k / 31 and the wife's of 10 + k % 31.
inline constexpr int RATE_STEPS = MAX_RATE_PERCENT - MIN_RATE_PERCENT + 1;
inline constexpr int RATE_PAIRS = RATE_STEPS * RATE_STEPS;
struct RatePairResult {
    double transfer;  // the secant's balancing transfer
    double welfare;   // the welfare at it
};
RatePairResult evaluate_rate_pair(const Economy& economy, int pair);
// The first pair of strictly highest welfare among RATE_PAIRS results in
// the search's order: search_linear_tax's choice, to the bit.
LinearTax best_rate_pair(const RatePairResult* results);

// A search over the rate pairs for an economy: search_linear_tax, or a
// driver that computes the same pairs another way.
using LinearSearch = LinearTax (*)(const Economy&);

}  // namespace coupletax
