// Constraint generation against the one-go solve of the problem with every
// ordered pair listed: from no incentive condition at all on small grids
// (several rounds, each adding what the last point violates or nearly
// binds), and the tool's run on the program's 10 x 10 economy.  The
// comparisons that take a minute (the one-go problem at 20 classes, with
// 159,600 rows; at 10 classes from the benchmark) run when
// COUPLETAX_LONG_TESTS is set.

#include <gtest/gtest.h>

#include <cstdlib>

#include "model/linear_benchmark.hpp"
#include "optimum/constraint_generation.hpp"
#include "optimum/optimum_check.hpp"
#include "optimum/optimum_run.hpp"

namespace coupletax {
namespace {

// The welfare of the listed all-pairs problem's optimum, solved from the
// benchmark in one go, and the welfare of its point as the model sums it.
double one_go_welfare(const LinearBenchmark& benchmark, const std::vector<double>& start,
                      const WarmStart* warm = nullptr) {
    const PlanningProblem all = benchmark_problem(benchmark, IncentiveScope::all_pairs);
    const PlanningSolution s = solve_planning_problem(all, start, {}, warm);
    EXPECT_TRUE(s.converged) << s.status;
    if (s.x.empty()) return 0.0;
    EXPECT_TRUE(check_optimum(all, s.x.data()).verified());
    return welfare_of(allocation_of(all, s.x.data()));
}

// Each round after the first is warm-started from the last optimum; the
// rounds by either linear solver reach the one optimum.
TEST(ConstraintGeneration, FromNoConditionsReachesTheOneGoAllPairsOptimum) {
    for (const int classes : {4, 5, 6}) {
        const LinearBenchmark b = linear_benchmark(classes);
        PlanningProblem working = benchmark_problem(b, IncentiveScope::none);
        working.scope = IncentiveScope::all_pairs;
        const double one_go = one_go_welfare(b, variables_of(b.allocation));
        for (const LinearSolver solver : {LinearSolver::cholesky, LinearSolver::mumps}) {
            SCOPED_TRACE(solver == LinearSolver::mumps ? "MUMPS" : "Cholesky");
            SolveOptions options;
            options.linear_solver = solver;
            const Generation g = generate_all_pairs(working, variables_of(b.allocation), options);
            ASSERT_TRUE(g.complete) << classes;
            EXPECT_EQ(g.solution.linear_solver, solver);
            EXPECT_TRUE(g.solution.fallback.empty()) << g.solution.fallback;
            // It had to add conditions, in more than one round, and needed far
            // from all of them.
            EXPECT_GE(g.rounds.size(), 3U) << classes;
            const std::size_t types = g.problem.types();
            EXPECT_LT(g.problem.conditions.size(), types * (types - 1) / 2) << classes;
            const OptimumCheck check = check_optimum(g.problem, g.solution.x.data());
            EXPECT_TRUE(check.verified()) << classes;
            EXPECT_EQ(check.verification.conditions_checked, static_cast<int>(types * (types - 1)));
            EXPECT_EQ(check.continuation.binding, 0);
            const double welfare = welfare_of(allocation_of(g.problem, g.solution.x.data()));
            EXPECT_NEAR(welfare, one_go, 1e-8) << classes;
        }
    }
}

// The tool's all-pairs run of the 10-class economy and the listed
// problem, solved in one go from the neighbours' optimum and its multipliers.
void expect_tool_equals_one_go(int classes) {
    OptimumRequest request;
    request.classes = classes;
    request.scope = IncentiveScope::all_pairs;
    const OptimumRun run = compute_optimum(request);
    ASSERT_TRUE(run.succeeded()) << run.solution.status;
    const std::size_t types = run.problem.types();
    EXPECT_EQ(run.check.verification.conditions_checked, static_cast<int>(types * (types - 1)));
    ASSERT_TRUE(run.neighbours_phase.has_value());
    const PlanningProblem neighbours = benchmark_problem(run.benchmark, IncentiveScope::neighbours);
    const PlanningProblem all = benchmark_problem(run.benchmark, IncentiveScope::all_pairs);
    const WarmStart warm = warm_start_from(neighbours, *run.neighbours_phase, all);
    EXPECT_NEAR(run.solution.welfare, one_go_welfare(run.benchmark, run.neighbours_phase->x, &warm),
                1e-8);
}

TEST(ConstraintGeneration, ToolsAllPairsRunEqualsTheOneGoSolveAt10Classes) {
    expect_tool_equals_one_go(10);
}

TEST(ConstraintGeneration, ToolsAllPairsRunEqualsTheOneGoSolveAt20Classes) {
    if (std::getenv("COUPLETAX_LONG_TESTS") == nullptr) {
        GTEST_SKIP() << "the one-go problem at 20 classes takes about a minute; set "
                        "COUPLETAX_LONG_TESTS to run it";
    }
    expect_tool_equals_one_go(20);
}

// The listed problem solved from the benchmark, without the neighbours'
// optimum to start from: about 200 iterations, 20 s to a minute.
TEST(ConstraintGeneration, OneGoSolveFromTheBenchmarkAgreesAt10Classes) {
    if (std::getenv("COUPLETAX_LONG_TESTS") == nullptr) {
        GTEST_SKIP() << "the one-go solve from the benchmark takes 20 s or more; set "
                        "COUPLETAX_LONG_TESTS to run it";
    }
    OptimumRequest request;
    request.scope = IncentiveScope::all_pairs;
    const OptimumRun run = compute_optimum(request);
    ASSERT_TRUE(run.succeeded()) << run.solution.status;
    EXPECT_NEAR(run.solution.welfare,
                one_go_welfare(run.benchmark, variables_of(run.benchmark.allocation)), 1e-8);
}

// A limit on the rounds ends the generation where it stands.  From no
// conditions on 4 classes the whole generation needs several rounds; with
// any smaller limit it reports one round per solve (the limit's rounds and
// the last solve, left unchecked), the same rounds as the whole run, and
// that it is not complete; with exactly the rounds it needs it completes.
TEST(ConstraintGeneration, RoundLimitReportsItsRoundsAndWhetherItIsComplete) {
    const LinearBenchmark b = linear_benchmark(4);
    PlanningProblem working = benchmark_problem(b, IncentiveScope::none);
    working.scope = IncentiveScope::all_pairs;
    const std::vector<double> start = variables_of(b.allocation);
    const Generation whole = generate_all_pairs(working, start, {});
    ASSERT_TRUE(whole.complete);
    const auto needed = static_cast<int>(whole.rounds.size());
    ASSERT_GE(needed, 3);
    for (int limit = 1; limit <= needed; ++limit) {
        GenerationOptions options;
        options.max_rounds = limit;
        const Generation g = generate_all_pairs(working, start, {}, options);
        const std::size_t solves =
            limit < needed ? static_cast<std::size_t>(limit) + 1 : static_cast<std::size_t>(needed);
        EXPECT_EQ(g.complete, limit == needed) << limit;
        ASSERT_EQ(g.rounds.size(), solves) << limit;
        for (std::size_t k = 0; k < solves; ++k) {
            EXPECT_EQ(g.rounds[k].conditions, whole.rounds[k].conditions) << limit << ", " << k;
        }
        EXPECT_EQ(g.problem.conditions.size(), g.rounds.back().conditions) << limit;
        EXPECT_TRUE(g.solution.converged) << limit;
    }
}

TEST(ConstraintGeneration, MergeKeepsGridOrderAndDropsRepeats) {
    const std::vector<IncentivePair> known = {{0, 1}, {0, 3}, {2, 0}};
    const std::vector<IncentivePair> added = {{0, 2}, {0, 3}, {1, 0}, {2, 1}};
    const std::vector<IncentivePair> merged = merge_conditions(known, added);
    const std::vector<std::pair<std::size_t, std::size_t>> expected = {{0, 1}, {0, 2}, {0, 3},
                                                                       {1, 0}, {2, 0}, {2, 1}};
    ASSERT_EQ(merged.size(), expected.size());
    for (std::size_t k = 0; k < merged.size(); ++k) {
        EXPECT_EQ(merged[k].type, expected[k].first);
        EXPECT_EQ(merged[k].other, expected[k].second);
    }
}

}  // namespace
}  // namespace coupletax
