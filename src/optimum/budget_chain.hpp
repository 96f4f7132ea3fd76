// The budget as a chain of partial sums, for the solver's linear algebra.
//
// The budget  B(x) = sum_t ((y1_t + y2_t) - c_t) >= floor  is one row over
// all 3T variables.  In the Newton system of an interior-point step that row
// couples every variable with every other: the factorisation's ordering
// either eliminates it last, which leaves it dense in every front, or sees
// the whole grid as one block.  Measured, it is most of the time of the
// first-best solve and a large share of the others.
//
// The chain replaces it by T - 1 running sums s_0 .. s_{T-2}, extra
// variables with no bounds, and T - 1 linear equations (links)
//     s_t - s_{t-1} - b_t = 0      (t = 0 .. T-2, no s_{-1} for t = 0)
// where b_t = (y1_t + y2_t) - c_t is type t's surplus, plus the budget row
//     s_{T-2} + b_{T-1} >= floor + margin.
// Every row touches at most five variables, and the types are chained in
// grid order, the order in which the budget is summed, so the chain runs
// along the grid's rows as the neighbour conditions do.  On the problem's
// own variables it is the same feasible set and the same optimum; only the
// linear system the solver factorises is sparse.
//
// The budget row stays row 0 and the incentive rows keep their places; the
// links come after them.  At a solution every link's multiplier equals the
// budget's, which is how a warm start sets them.
#pragma once

#include <cstddef>

namespace coupletax {

struct BudgetChain {
    std::size_t types = 0;
    std::size_t first_sum = 0;   // index of s_0 among the solver's variables (3T)
    std::size_t first_link = 0;  // index of the first link among the solver's rows

    std::size_t sums() const { return types > 1 ? types - 1 : 0; }
    // Jacobian entries: four in the budget row (three if T = 1), five per
    // link but four in the first.
    std::size_t entries() const;
};

BudgetChain budget_chain(std::size_t types, std::size_t incentive_rows);

// The partial sums of x's surpluses, in grid order: a start that meets
// every link exactly.
void chain_start(const BudgetChain& chain, const double* x, double* sums);

// Row 0 (the budget) and the links, with x holding the types' variables
// followed by the sums.
void chain_values(const BudgetChain& chain, const double* x, double* g);

// The entries of the budget row, then of each link in order.
void chain_structure(const BudgetChain& chain, int* rows, int* columns);
void chain_jacobian(const BudgetChain& chain, double* values);

}  // namespace coupletax
