// One computation of the tool: the benchmark of the economy, the planning
// problem with its budget floor, the solve from the chosen start, the checks
// of the allocation it returns, and the first best as the upper bound.
#pragma once

#include <optional>
#include <string>

#include "model/economy.hpp"
#include "model/linear_benchmark.hpp"
#include "optimum/constraint_generation.hpp"
#include "optimum/no_work.hpp"
#include "optimum/optimum_check.hpp"
#include "optimum/planning_problem.hpp"
#include "optimum/solve.hpp"

namespace coupletax {

// The slack every incentive condition and the budget must have at the
// solver's point: ten times the solver's constraint tolerance
// (SolveOptions::constraint_tolerance, 1e-11), so the point meets the
// model's conditions exactly with at least 9e-11 to spare.  The problem's
// values are the household model's to the bit wherever the model has one
// (same operations, same order), so the verifier sees the same slack.  Its
// cost in welfare is, to first order, the multipliers' sum times the margin
// (OptimumRun::margin_cost): 2.6e-8 on the 10-class problem, 6e-5 on 80 x 80.
inline constexpr double CONSTRAINT_MARGIN = 1e-10;

struct OptimumRequest {
    int classes = CLASS_COUNT;
    // An economy read from a file; when given, `classes` is not read and the
    // benchmark is the economy's own best linear tax.
    std::optional<Economy> economy;
    IncentiveScope scope = IncentiveScope::neighbours;
    // Where the solve starts: the benchmark's allocation when empty.
    std::optional<TypeGrid> start;
    // The multipliers of the start, when it is the optimum of a nearby
    // economy of the same size and scope (a sweep's neighbouring point): the
    // solve then resumes near the end of the barrier path instead of
    // walking it from the start (solve.hpp's WarmStart).  Used with the
    // neighbours' conditions only, and only when its sizes are the
    // problem's.
    std::optional<WarmStart> warm_start;
    SolveOptions solver;
    GenerationOptions generation;  // all pairs only
};

struct OptimumRun {
    bool economy_file = false;  // the economy was read from a file
    LinearBenchmark benchmark;
    double benchmark_welfare = 0.0;
    // Why no allocation of the economy meets its revenue requirement
    // (revenue_requirement.hpp); empty when one may.  When set, nothing
    // else is computed.
    std::string infeasible;
    // What the optimum must raise: the benchmark's budget_requirement.
    double budget_floor = 0.0;
    // With all pairs, the last working problem of the constraint
    // generation (its conditions are those the solver carried).
    PlanningProblem problem;
    // With all pairs, the neighbours' optimum that the generation starts
    // from, and its rounds (the first is that solve's).
    std::optional<PlanningSolution> neighbours_phase;
    std::vector<GenerationRound> rounds;
    PlanningSolution solution;
    // The spouses who do not work (no_work.hpp), and the point written: the
    // solve's again with their incomes fixed at exactly 0, or the solver's
    // own if that solve did not converge.
    NoWork no_work;
    std::vector<double> written_x;
    TypeGrid allocation;   // the point written, as bundles
    double welfare = 0.0;  // recomputed with the household model
    OptimumCheck check;    // of the point written
    double margin_cost = 0.0;
    PlanningSolution first_best;
    double first_best_welfare = 0.0;
    std::optional<TypeGrid> start;  // the given starting allocation, if any
    std::optional<double> start_welfare;
    // The run's solves other than the kept one's and the neighbours' (the
    // summary names their linear solvers) that the sparse Cholesky could not
    // finish and MUMPS did: which solve, and why.
    std::vector<std::string> fallbacks;

    bool succeeded() const {
        return infeasible.empty() && solution.converged &&
               (no_work.gap_clear() || no_work.settled) && check.verified() &&
               check.continuation.binding == 0;
    }
    // A solve that failed for want of memory, in either phase or the first best.
    bool out_of_memory() const {
        return solution.out_of_memory || (neighbours_phase && neighbours_phase->out_of_memory) ||
               first_best.out_of_memory;
    }
};

// With all pairs, the neighbours' problem is solved first, from the start;
// then constraint generation (constraint_generation.hpp) adds the pairs
// that its point violates or nearly binds and resumes from the last point
// and multipliers until no pair is violated.  From 10 to 80 classes the
// neighbours' optimum already meets every pair, so the check ends it after
// one round; the problem with every pair listed took 190 iterations (about
// 20 s) from the benchmark at 10 classes, most of its conditions bending
// the Lagrangian the wrong way far from the optimum.  The tests solve that
// whole problem too and compare.
//
// The benchmark's economy as a planning problem with its floor.
PlanningProblem benchmark_problem(const LinearBenchmark& benchmark, IncentiveScope scope);

OptimumRun compute_optimum(const OptimumRequest& request);

}  // namespace coupletax
