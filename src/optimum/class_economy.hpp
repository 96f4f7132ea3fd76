// The economy with N wage classes per spouse and its linear benchmark: the
// allocation the couples choose under proportional taxes with a lump-sum
// transfer, the transfer that balances the budget, and the sums the
// planning problem is measured by.
#pragma once

#include "model/builtin_economy.hpp"
#include "analysis/verification.hpp"

namespace coupletax {

// What the couples of every type choose under the rates and the transfer,
// with the household model's hours choice (choose_hours), in the economy's
// wages.  The economy's own bundles are not read.
TypeGrid linear_tax_allocation(const TypeGrid& economy, double husband_rate, double wife_rate,
                               double transfer);

// Total earnings minus total consumption, summed as the verifier sums it
// (husband class outer, (y1 + y2) - c per type), so the two agree to the bit.
double budget_of(const TypeGrid& grid);

// Sum of the couples' utilities of their own bundles (household model).
double welfare_of(const TypeGrid& grid);

// The transfer at which the linear tax's budget balances in this economy:
// the surplus falls as the transfer rises, so the root is bracketed and
// found by bisection with a secant step inside the bracket, to the last
// representable transfer.
double balancing_transfer(const TypeGrid& economy, double husband_rate, double wife_rate);

struct LinearBenchmark {
    double husband_rate = 0.0;
    double wife_rate = 0.0;
    double transfer = 0.0;
    TypeGrid allocation;
};

// The benchmark of the economy with `classes` classes per spouse.  For 10
// classes it is the program's own: its rate search, its transfer and its
// starting allocation, to the bit.  For any other number it keeps the
// program's rates and balances that economy's budget with its own transfer.
LinearBenchmark linear_benchmark(int classes);

}  // namespace coupletax
