// One computation of the tool: the benchmark of the economy, the planning
// problem with its budget floor, the solve from the chosen start, the checks
// of the allocation it returns, and the first best as the upper bound.
#pragma once

#include <optional>

#include "model/economy.hpp"
#include "model/linear_benchmark.hpp"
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
    SolveOptions solver;
};

struct OptimumRun {
    bool economy_file = false;  // the economy was read from a file
    LinearBenchmark benchmark;
    double benchmark_welfare = 0.0;
    double budget_floor = 0.0;  // the benchmark's surplus, as the verifier sums it
    PlanningProblem problem;
    // With all pairs, the neighbours' optimum that the all-pairs solve
    // resumes from.
    std::optional<PlanningSolution> neighbours_phase;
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

    bool succeeded() const {
        return solution.converged && no_work.gap_clear() && check.verified() &&
               check.continuation.binding == 0;
    }
    // A solve that failed for want of memory, in either phase or the first best.
    bool out_of_memory() const {
        return solution.out_of_memory || (neighbours_phase && neighbours_phase->out_of_memory) ||
               first_best.out_of_memory;
    }
};

// The all-pairs problem is solved in two phases: first with the neighbours'
// conditions alone, from the start; then with every pair, resuming from the
// first phase's point and multipliers (the conditions it did not have start
// with multiplier 0).  The second phase is a solve of the whole problem to
// the same tolerances, so its point is the all-pairs problem's own KKT
// point; it only starts where the answer is likely to be, which takes 3
// iterations instead of the 190 of a solve from the benchmark (about 20 s:
// most of the 9,900 conditions bend the Lagrangian the wrong way far from the
// optimum, and each iteration refactorises several times).  The tests run
// that cold solve too and compare.
//
// The benchmark's economy as a planning problem with its floor.
PlanningProblem benchmark_problem(const LinearBenchmark& benchmark, IncentiveScope scope);

OptimumRun compute_optimum(const OptimumRequest& request);

}  // namespace coupletax
