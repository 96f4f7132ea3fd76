// The linear benchmark: the best pair of proportional tax rates (one on the
// husband's income, one on the wife's) with the lump-sum transfer that
// balances the government budget, and the allocation the couples choose
// under it.
#pragma once

#include <array>

#include "model/builtin_economy.hpp"

namespace coupletax {

// Rate grid: k * 0.01 for k = 10..40, each a product, not a running sum.
inline constexpr int MIN_RATE_PERCENT = 10;
inline constexpr int MAX_RATE_PERCENT = 40;
inline constexpr int MAX_SECANT_STEPS = 100;
inline constexpr double SQUARED_SURPLUS_TOLERANCE = 0.001;
inline constexpr double FIRST_TRANSFER_GUESS = 0.1;
inline constexpr double SECOND_TRANSFER_GUESS = 0.05;

inline double rate_of_percent(int percent) { return percent * 0.01; }

// Gross income minus consumption summed over the 100 types: tax revenue
// minus transfers paid.  Zero means the budget balances.
double budget_surplus(const WageTables& wages, double husband_rate, double wife_rate,
                      double transfer);

// Sum of the couples' utilities under the rates and the transfer.
double social_welfare(const WageTables& wages, double husband_rate, double wife_rate,
                      double transfer);

struct BalancedBudget {
    double transfer;  // the point one secant step beyond the last tested one
    int steps;        // secant steps taken, 1..MAX_SECANT_STEPS
};

// Secant iteration on the transfer from the guesses 0.1 and 0.05.  It stops
// once the squared surplus falls below the tolerance, after 100 steps, or
// when two successive surpluses are equal (the secant would divide by zero);
// in the last case it keeps the current transfer.
BalancedBudget balance_budget(const WageTables& wages, double husband_rate, double wife_rate);

// The same for one husband rate and two wife rates, computed side by side
// (the search's fast path); each result equals balance_budget's to the bit.
std::array<BalancedBudget, 2> balance_budget_pair(const WageTables& wages, double husband_rate,
                                                  double wife_rate_a, double wife_rate_b);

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

// Tries all 961 rate pairs, husband rate outer, wife rate inner, both
// ascending; the first pair of strictly highest welfare wins.
LinearTax search_linear_tax(const WageTables& wages);

// The allocation that the couples choose under the linear tax `tax` (its
// two rates and its transfer).
void build_starting_allocation(const WageTables& wages, const LinearTax& tax,
                               Allocation& allocation);

}  // namespace coupletax
