// The linear benchmark of an economy: the allocation the couples choose
// under proportional taxes with a lump-sum transfer, the transfer that
// balances the budget, and the budget and welfare sums of an allocation.
#pragma once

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
// to the last representable transfer.
double balancing_transfer(const Economy& economy, double husband_rate, double wife_rate);

struct LinearBenchmark {
    double husband_rate = 0.0;
    double wife_rate = 0.0;
    double transfer = 0.0;
    TypeGrid allocation;
};

// The economy's best linear tax (search_linear_tax: the 961 rate pairs, each
// with the secant's balancing transfer) and the allocation it induces.  On
// the built-in economy it is the program's benchmark to the bit.
// `search` finds the best pair: search_linear_tax, or a driver that gives
// its result another way (the optimum's on threads).
LinearBenchmark linear_benchmark(const Economy& economy, LinearSearch search = search_linear_tax);

// The built-in lines with `classes` classes per spouse.  For 10 classes it
// is the program's own benchmark.  For any other number it keeps the
// program's rates and balances that economy's budget with its own transfer.
LinearBenchmark linear_benchmark(int classes, LinearSearch search = search_linear_tax);

}  // namespace coupletax
