// Solving the planning problem with IPOPT's interior-point method: exact
// first and second derivatives, the Hessian (diagonal, or block-diagonal per type), a tight
// tolerance and no relaxation of the bounds.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "optimum/planning_problem.hpp"

namespace coupletax {

// The linear solver of IPOPT's steps: the normal equations by sparse
// Cholesky (src/kkt_solver, where the build has CHOLMOD), falling back to
// MUMPS by itself when a solve with it fails; or MUMPS alone; or, the
// default, the one measured faster for the problem's size.
enum class LinearSolver { automatic, cholesky, mumps };
// Whether this build has the sparse Cholesky solver.
bool cholesky_available();
// The linear solver a solve uses: the one asked for, or for `automatic` the
// Cholesky where the build has it, else MUMPS.
// Measured (docs/optimum-performance.md): the Cholesky reaches the optimum
// in MUMPS's iterations or fewer up to 80 classes a spouse (23 against
// 26) and in less time at every size measured, 160 included (the
// neighbours' solve 43 s against 84 s, 160 x 160 all pairs 162 s against
// 171 s).  Under a limit on the address space (`ulimit -v`) it is the
// safer of the two: the BLAS takes its work buffer before its first
// factorisation (blas_work_buffer.hpp), so memory that runs out is said as
// such, where MUMPS's BLAS can run on without end when the buffer it maps
// at its first call does not fit (10 to 40 classes under 256 MB).
LinearSolver chosen_linear_solver(LinearSolver asked);

struct SolveOptions {
    double tolerance = 1e-10;  // IPOPT's overall (scaled) optimality error
    // The same for the last solve, whose point is written (the one with the
    // no-work incomes fixed at 0, no_work.hpp).  At 1e-10 that solve
    // stopped short of the optimum by more than the sum of utilities'
    // eighth decimal, and where it stopped depended on the linear solver
    // and the point it started from: at 80 classes both solvers' sums came
    // to -8506.78048346, 2.8e-6 below the -8506.78048065 both reach at
    // 1e-12; at 160 x 160 all pairs the sums from the two solvers and from
    // their mixtures lay up to 7e-5 apart, and at 1e-12 both come to
    // -34203.46524835.  It costs a few iterations (40 classes: 6 instead of
    // 4; 160 x 160 all pairs: 9 instead of 6).
    double settled_tolerance = 1e-12;
    // Largest violation of a constraint (unscaled) that counts as met.  It
    // must stay below the problem's margin, so that the returned point meets
    // the constraints without the margin with room to spare.
    double constraint_tolerance = 1e-11;
    int max_iterations = 3000;
    // MUMPS's pivot threshold; 0 for the tool's own (solver_setup.cpp).  A problem
    // with an equality written as two conditions needs IPOPT's usual 1e-6.
    double pivot_tolerance = 0.0;
    // A file of IPOPT options ("name value" per line, IPOPT's own format),
    // read after the settings above and the tool's own, so that each option
    // it names overrides them; none when empty.
    std::string options_file;
    LinearSolver linear_solver = LinearSolver::automatic;
};

// Multipliers to start from, with the starting point: a solve that resumes
// from the optimum of a nearby problem (all pairs from the neighbours' optimum).
// Same convention and sizes as PlanningSolution's.
struct WarmStart {
    std::vector<double> row_multipliers;
    std::vector<double> lower_multipliers;
    std::vector<double> upper_multipliers;
};

// Multipliers in the convention of the maximisation: the Lagrangian is
//   W(x) + sum_r row_multipliers[r] * (g_r(x) - required_r)
//        + sum_v lower_multipliers[v] * (x_v - lower_v) + upper_multipliers[v] * (upper_v - x_v),
// every multiplier non-negative, and at a solution its gradient vanishes.
// row_multipliers[0] is the budget's: the marginal value of public funds.
struct PlanningSolution {
    bool converged = false;  // IPOPT reported its tolerances met
    std::string status;      // IPOPT's return status
    // The solve failed because memory ran out: IPOPT says so, or an
    // allocation inside it (MUMPS's, which IPOPT reports only as a failed
    // step) failed with ENOMEM.
    bool out_of_memory = false;
    int iterations = 0;
    double seconds = 0.0;  // IPOPT's wall-clock time, function evaluations included
    std::vector<double> x;
    std::vector<double> row_multipliers;
    std::vector<double> lower_multipliers;
    std::vector<double> upper_multipliers;
    double welfare = 0.0;
    // IPOPT's unscaled measures at the returned point: the largest violation
    // of a constraint (bounds as given, with the margin) and the largest
    // residual of the Lagrangian's gradient.
    double constraint_violation = 0.0;
    double dual_infeasibility = 0.0;
    // The linear solver that gave this solution, and where the sparse
    // Cholesky was tried first and failed, why (the solve was then made
    // again with MUMPS from the same start).
    LinearSolver linear_solver = LinearSolver::mumps;
    std::string fallback;
    // The sparse Cholesky's work in this solve (0 with MUMPS).
    long linear_solves = 0;
    long refinement_steps = 0;
};

// The linear solver's name in the summary.
std::string linear_solver_text(const PlanningSolution& solution);

PlanningSolution solve_planning_problem(const PlanningProblem& problem,
                                        const std::vector<double>& start,
                                        const SolveOptions& options = {},
                                        const WarmStart* warm_start = nullptr);

}  // namespace coupletax
