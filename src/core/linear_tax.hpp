// The program's linear benchmark on the built-in economy's fixed tables: the
// best pair of proportional tax rates (one on the husband's income, one on
// the wife's) with the lump-sum transfer that balances the government
// budget, and the allocation the couples choose under it.  The per-type
// terms, the secant iteration and the rate grid are the model's
// (model/linear_tax.hpp); what is the program's own is the fixed tables and
// the two rate pairs balanced side by side.
#pragma once

#include <array>

#include "model/builtin_economy.hpp"
#include "model/linear_tax.hpp"

namespace coupletax {

// Gross income minus consumption summed over the 100 types: tax revenue
// minus transfers paid.  Zero means the budget balances.
double budget_surplus(const WageTables& wages, double husband_rate, double wife_rate,
                      double transfer);

// Sum of the couples' utilities under the rates and the transfer.
double social_welfare(const WageTables& wages, double husband_rate, double wife_rate,
                      double transfer);

// Secant iteration on the transfer from the guesses 0.1 and 0.05.  It stops
// once the squared surplus falls below the tolerance, after 100 steps, or
// when two successive surpluses are equal (the secant would divide by zero);
// in the last case it keeps the current transfer.
BalancedBudget balance_budget(const WageTables& wages, double husband_rate, double wife_rate);

// The same for one husband rate and two wife rates, computed side by side
// (the search's fast path); each result equals balance_budget's to the bit.
std::array<BalancedBudget, 2> balance_budget_pair(const WageTables& wages, double husband_rate,
                                                  double wife_rate_a, double wife_rate_b);

// Tries all 961 rate pairs, husband rate outer, wife rate inner, both
// ascending; the first pair of strictly highest welfare wins.
LinearTax search_linear_tax(const WageTables& wages);

// The allocation that the couples choose under the linear tax `tax` (its
// two rates and its transfer).
void build_starting_allocation(const WageTables& wages, const LinearTax& tax,
                               Allocation& allocation);

}  // namespace coupletax
