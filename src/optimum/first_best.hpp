// The first best (the budget alone, no incentive conditions) of a
// utilitarian planner by its one-dimensional condition.  With multiplier mu
// on the budget, each type's bundle maximises
//     f_t u_t(c, y1, y2) + mu m_t (y1 + y2 - c)
// (f_t its mass times its welfare weight), a sum of concave functions of one
// variable each, so each variable is the root of its own first-order
// condition, clipped to its bounds:
//     c = weight_t / mu,
//     log family:     w - y = a weight_t / mu            (leisure weight a),
//     elastic family: (y / w)^(1/e) = w mu / (psi weight_t),
// and the budget's surplus rises with mu (consumption falls, incomes rise):
// mu is the root of  B(mu) = floor + margin, found by bisection to the
// last bit, on the side where the budget is met.  The interior-point solve
// of the same problem took 13 s at 160 classes (4.3 s of it ordering the
// dense budget row); this takes milliseconds.
#pragma once

#include <optional>

#include "optimum/planning_problem.hpp"
#include "optimum/solve.hpp"

namespace coupletax {

inline constexpr const char* FIRST_BEST_STATUS = "solved by its budget multiplier";

// The first best of a problem without incentive conditions, with its
// multipliers and residuals in the solver's convention (solve.hpp); none
// where the planner is averse (consumption is then tied to every type's
// utility) or no multiplier meets the budget: the caller solves it.
std::optional<PlanningSolution> first_best_by_multiplier(const PlanningProblem& problem);

}  // namespace coupletax
