// Solving the planning problem with a participation margin
// (participation_problem.hpp) with IPOPT: exact first and second
// derivatives, the solver set up as for the problem without the margin
// (solver_setup.hpp) and the same result type.
#pragma once

#include <vector>

#include "optimum/participation_problem.hpp"
#include "optimum/solve.hpp"

namespace coupletax {

PlanningSolution solve_participation_problem(const ParticipationProblem& problem,
                                             const std::vector<double>& start,
                                             const SolveOptions& options = {});

}  // namespace coupletax
