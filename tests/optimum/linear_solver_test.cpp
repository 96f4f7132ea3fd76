// The two linear solvers of IPOPT's steps: the sparse Cholesky of the
// normal equations and MUMPS give one optimum, verified at zero tolerance
// by the report's verifier; and a Cholesky that fails hands the solve to
// MUMPS, which then gives exactly what MUMPS alone gives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kkt_solver/kkt_solver.hpp"
#include "optimum/optimum_run.hpp"
#include "optimum/output.hpp"

namespace coupletax {
namespace {

OptimumRun run_with(int classes, LinearSolver solver) {
    OptimumRequest request;
    request.classes = classes;
    request.solver.linear_solver = solver;
    return compute_optimum(request);
}

// The default run solves with the sparse Cholesky at every size and under
// any limit on the address space; a solver asked for by name is the one
// used.
TEST(LinearSolvers, TheDefaultIsTheCholesky) {
    EXPECT_EQ(SolveOptions{}.linear_solver, LinearSolver::automatic);
    EXPECT_EQ(run_with(10, LinearSolver::automatic).solution.linear_solver, LinearSolver::cholesky);
    EXPECT_EQ(chosen_linear_solver(LinearSolver::mumps), LinearSolver::mumps);
    EXPECT_EQ(chosen_linear_solver(LinearSolver::cholesky), LinearSolver::cholesky);
}

// At 40 classes too where COUPLETAX_LONG_TESTS is set (about 5 s more).
TEST(LinearSolvers, BothGiveOneVerifiedOptimum) {
    std::vector<int> sizes{10, 20};
    if (std::getenv("COUPLETAX_LONG_TESTS") != nullptr) sizes.push_back(40);
    for (const int classes : sizes) {
        SCOPED_TRACE(classes);
        const OptimumRun cholesky = run_with(classes, LinearSolver::cholesky);
        const OptimumRun mumps = run_with(classes, LinearSolver::mumps);
        ASSERT_TRUE(cholesky.succeeded()) << cholesky.solution.status;
        ASSERT_TRUE(mumps.succeeded()) << mumps.solution.status;
        // The Cholesky did the solve itself, with no fallback anywhere.
        EXPECT_EQ(cholesky.solution.linear_solver, LinearSolver::cholesky);
        EXPECT_TRUE(cholesky.solution.fallback.empty()) << cholesky.solution.fallback;
        EXPECT_TRUE(cholesky.fallbacks.empty());
        EXPECT_GT(cholesky.solution.linear_solves, 0);
        EXPECT_EQ(mumps.solution.linear_solver, LinearSolver::mumps);
        // The points written, each verified at zero tolerance over the
        // problem's conditions and over all pairs, and their welfare.
        EXPECT_TRUE(cholesky.check.verified());
        EXPECT_TRUE(cholesky.check.all_pairs.verified());
        EXPECT_TRUE(mumps.check.verified());
        EXPECT_NEAR(cholesky.welfare, mumps.welfare, 1e-8);
        EXPECT_NEAR(cholesky.solution.row_multipliers[0], mumps.solution.row_multipliers[0], 1e-6);
    }
}

// Makes the numeric factorisations after the first `count` fail while alive.
struct FailingFactorisations {
    explicit FailingFactorisations(long count) { kkt::fail_factorisations_after(count); }
    ~FailingFactorisations() { kkt::fail_factorisations_after(-1); }
    FailingFactorisations(const FailingFactorisations&) = delete;
    FailingFactorisations& operator=(const FailingFactorisations&) = delete;
};

TEST(LinearSolvers, AFailingCholeskyHandsTheSolveToMumps) {
    const OptimumRun mumps = run_with(10, LinearSolver::mumps);
    ASSERT_TRUE(mumps.succeeded());
    for (const long count : {0L, 5L}) {  // at the first factorisation, and in the middle
        SCOPED_TRACE(count);
        OptimumRun run;
        {
            const FailingFactorisations failing(count);
            run = run_with(10, LinearSolver::cholesky);
        }
        ASSERT_TRUE(run.succeeded()) << run.solution.status;
        EXPECT_EQ(run.solution.linear_solver, LinearSolver::mumps);
        EXPECT_NE(run.solution.fallback.find("made to fail"), std::string::npos)
            << run.solution.fallback;
        // MUMPS from the same start: its own optimum, to the bit.
        EXPECT_EQ(run.solution.x, mumps.solution.x);
        EXPECT_EQ(run.written_x, mumps.written_x);
        EXPECT_TRUE(run.check.verified());
        EXPECT_EQ(run.welfare, mumps.welfare);
        const std::string summary = optimum_summary(run, "the benchmark");
        EXPECT_NE(summary.find("linear solver: MUMPS, after the sparse Cholesky failed: "),
                  std::string::npos)
            << summary;
    }
}

}  // namespace
}  // namespace coupletax
