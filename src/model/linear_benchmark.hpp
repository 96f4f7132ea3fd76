// The linear benchmark of an economy: the allocation the couples choose
// under proportional taxes with a lump-sum transfer, the transfer that
// balances the budget, and the budget and welfare sums of an allocation.
#pragma once

#include <optional>

#include "model/economy.hpp"
#include "model/linear_tax.hpp"
#include "model/type_grid.hpp"

namespace coupletax {

// What the couples of every type choose under the rates and the transfer,
// with the economy's household model, at the economy's wages.
TypeGrid linear_tax_allocation(const Economy& economy, double husband_rate, double wife_rate,
                               double transfer);

// The net revenue the allocation raises: sum over types of mass times
// ((y1 + y2) - c), husband class outer.  The budget holds when it is at least
// the economy's revenue times its total mass.
double budget_of(const TypeGrid& grid);

// The planner's welfare W = sum m w Phi(u) of the couples' own bundles; with
// the built-in criterion the plain sum of utilities, to the bit.
double welfare_of(const TypeGrid& grid);

// The transfer at which the linear tax's budget raises exactly the
// economy's revenue: the surplus falls as the transfer rises, so the root is
// bracketed and found by bisection with a secant step inside the bracket,
// to the last representable transfer.  This one brackets from no transfer
// up, for the built-in lines (no revenue, so the transfer is positive).
double balancing_transfer(const Economy& economy, double husband_rate, double wife_rate);

// The same root, bracketed outward from `guess` (the secant's transfer,
// within about 1e-5 of it) in steps that double, either way: a revenue
// requirement can call for a negative transfer, a tax on every couple.
// Empty when no bracket is found (the surplus stays negative wherever the
// couples can still consume, or is not a number).
std::optional<double> balancing_transfer_from(const Economy& economy, double husband_rate,
                                              double wife_rate, double guess);

struct LinearBenchmark {
    double husband_rate = 0.0;
    double wife_rate = 0.0;
    double transfer = 0.0;
    TypeGrid allocation;
    // What the optimum must raise (its budget floor, the report's
    // requirement): for an economy the economy's own, revenue * total mass
    // (revenue_requirement.hpp); for the built-in economy at 10 classes what
    // this benchmark raises, budget_of(allocation), as the program holds.
    double budget_requirement = 0.0;
};

// The economy's best linear tax and the allocation it induces: the rate pair
// of search_linear_tax (the 961 pairs ranked, as the program ranks them, at
// the secant's transfers), its transfer then balanced to the last bits
// (balancing_transfer_from the secant's), so that the benchmark raises
// the economy's revenue to rounding.  Where no balancing transfer is found
// the secant's stays.  `search` finds the best pair: search_linear_tax, or
// a driver that gives its result another way (the optimum's on threads).
LinearBenchmark linear_benchmark(const Economy& economy, LinearSearch search = search_linear_tax);

// The built-in lines with `classes` classes per spouse.  For 10 classes it
// is the program's own benchmark to the bit (the secant's transfer), and
// requires what it raises.  For any other number it keeps the program's
// rates, balances that economy's budget with its own transfer and requires
// the economy's own revenue (none).
LinearBenchmark linear_benchmark(int classes, LinearSearch search = search_linear_tax);

}  // namespace coupletax
