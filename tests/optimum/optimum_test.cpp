// The optimum of the program's own 10 x 10 economy: the same sum of
// utilities from very different starts, the incentive conditions between
// all pairs met by the neighbours' optimum (and the all-pairs solve in
// agreement), the benchmark and the program's result against it, and the
// N-class benchmark's budget.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "analysis/allocation_csv.hpp"
#include "model/linear_benchmark.hpp"
#include "optimum/no_work.hpp"
#include "optimum/optimum_check.hpp"
#include "optimum/optimum_run.hpp"
#include "optimum/output.hpp"
#include "optimum/wedge_pattern.hpp"
#include "test_support.hpp"

namespace coupletax {
namespace {

const OptimumRun& neighbours_run() {
    static const OptimumRun run = compute_optimum({});
    return run;
}

// The program's result (its improvement stage) as a grid.
TypeGrid program_result() {
    return grid_of(testing::builtin_wages(), testing::builtin_improved_run().allocation);
}

TEST(Optimum, BenchmarkIsTheProgramsStartingAllocation) {
    const LinearBenchmark b = linear_benchmark(CLASS_COUNT);
    const TypeGrid expected =
        grid_of(testing::builtin_wages(), testing::builtin_starting_allocation());
    ASSERT_EQ(b.allocation.bundles.size(), expected.bundles.size());
    for (std::size_t t = 0; t < expected.bundles.size(); ++t) {
        EXPECT_EQ(b.allocation.bundles[t].consumption, expected.bundles[t].consumption);
        EXPECT_EQ(b.allocation.bundles[t].husband_income, expected.bundles[t].husband_income);
        EXPECT_EQ(b.allocation.bundles[t].wife_income, expected.bundles[t].wife_income);
    }
    // The floor is the budget exactly as the verifier sums it.
    VerificationRules rules;
    rules.lowest_budget = -1.0;
    EXPECT_EQ(budget_of(b.allocation), verify_allocation(b.allocation, rules).budget);
}

TEST(Optimum, ConvergesVerifiesAndLiesBetweenTheBenchmarkAndTheFirstBest) {
    const OptimumRun& run = neighbours_run();
    ASSERT_TRUE(run.solution.converged) << run.solution.status;
    EXPECT_TRUE(run.check.verified());
    EXPECT_EQ(run.check.verification.conditions_checked, 684);
    EXPECT_LE(run.check.verification.largest_envy, 0.0);
    EXPECT_GE(run.check.verification.budget, run.budget_floor);
    EXPECT_EQ(run.check.continuation.binding, 0);
    EXPECT_EQ(run.welfare, welfare_of(run.allocation));
    EXPECT_NEAR(welfare_of(allocation_of(run.problem, run.solution.x.data())), run.solution.welfare,
                1e-12);
    // The point written has the spouses at the bound of no work at income
    // 0; it gives up nothing of the solver's welfare and gains at most what
    // the margin cost.
    EXPECT_TRUE(run.no_work.settled);
    EXPECT_GE(run.welfare, run.solution.welfare - 1e-12);
    EXPECT_LE(run.welfare, run.solution.welfare + run.margin_cost);
    EXPECT_GT(run.welfare, run.benchmark_welfare + 1.0);
    EXPECT_GT(run.first_best_welfare, run.welfare);
    // The budget binds: revenue has a positive marginal value.
    EXPECT_GT(run.solution.row_multipliers[0], 0.0);
    EXPECT_LE(run.solution.constraint_violation, 1e-10);
    EXPECT_LE(run.solution.dual_infeasibility, 1e-8);
}

// The program's result is a feasible point of the same problem, so it can
// reach at most the optimum; it reaches less than half of the gain.
TEST(Optimum, ProgramsResultReachesLessThanHalfOfTheAttainableGain) {
    const OptimumRun& run = neighbours_run();
    const double program_gain = welfare_of(program_result()) - run.benchmark_welfare;
    const double attainable = run.welfare - run.benchmark_welfare;
    EXPECT_GT(program_gain, 1.6);
    EXPECT_LT(program_gain, 0.5 * attainable);
}

TEST(Optimum, WifesWedgeFallsWithHerHusbandsIncomeAtTheOptimumOnly) {
    const WedgePattern optimum = wife_wedge_pattern(neighbours_run().allocation);
    EXPECT_LT(optimum.rank_correlation, -0.3);
    EXPECT_GT(optimum.falling_steps, 2 * optimum.rising_steps);
    // Under the linear tax every working wife's wedge is the rate: no direction.
    const WedgePattern benchmark = wife_wedge_pattern(neighbours_run().benchmark.allocation);
    EXPECT_TRUE(std::isnan(benchmark.rank_correlation));
    EXPECT_EQ(benchmark.falling_steps, 0);
    EXPECT_EQ(benchmark.rising_steps, 0);
    // The program's result shows no such direction.
    const WedgePattern program = wife_wedge_pattern(program_result());
    EXPECT_GT(program.rank_correlation, 0.0);
}

TEST(Optimum, NeighboursOptimumMeetsTheConditionsBetweenAllPairs) {
    const Verification& all = neighbours_run().check.all_pairs;
    EXPECT_EQ(all.conditions_checked, 9900);
    EXPECT_TRUE(all.verified());
    EXPECT_LE(all.largest_envy, 0.0);
}

// Starts: linear taxes at other rates, perturbations of the benchmark, the
// program's result, and the first best (which breaks many conditions).
TEST(Optimum, DifferentStartsReachTheSameSumOfUtilities) {
    const OptimumRun& reference = neighbours_run();
    ASSERT_TRUE(reference.succeeded());
    const TypeGrid& benchmark = reference.benchmark.allocation;
    struct Start {
        std::string name;
        std::vector<double> x;
    };
    std::vector<Start> starts;
    for (const auto& [t1, t2] : {std::pair{0.10, 0.40}, {0.40, 0.10}, {0.20, 0.20}}) {
        const TypeGrid economy = economy_with_classes(CLASS_COUNT);
        const double transfer = balancing_transfer(economy, t1, t2);
        starts.push_back({"linear " + std::to_string(t1) + "/" + std::to_string(t2),
                          variables_of(linear_tax_allocation(economy, t1, t2, transfer))});
    }
    for (const double size : {0.02, 0.2}) {
        std::vector<double> x = variables_of(benchmark);
        for (std::size_t v = 0; v < x.size(); ++v) {
            x[v] *= 1.0 + size * std::sin(7.0 * static_cast<double>(v) + 1.0);
        }
        starts.push_back({"perturbed benchmark " + std::to_string(size), x});
    }
    starts.push_back({"program's result", variables_of(program_result())});
    starts.push_back({"first best", reference.first_best.x});

    for (const Start& start : starts) {
        const PlanningSolution s = solve_planning_problem(reference.problem, start.x);
        ASSERT_TRUE(s.converged) << start.name << ": " << s.status;
        EXPECT_TRUE(check_optimum(reference.problem, s.x.data()).verified()) << start.name;
        EXPECT_NEAR(welfare_of(allocation_of(reference.problem, s.x.data())),
                    reference.solution.welfare, 1e-8)
            << start.name;
    }
}

// The tool's all-pairs run checks every pair at the neighbours' optimum and
// finds none violated on this economy (constraint_generation_test.cpp holds
// it to the problem with every pair listed).
TEST(Optimum, AllPairsSolveAgreesWithTheNeighboursOptimum) {
    OptimumRequest request;
    request.scope = IncentiveScope::all_pairs;
    const OptimumRun all = compute_optimum(request);
    ASSERT_TRUE(all.neighbours_phase.has_value());
    ASSERT_TRUE(all.solution.converged) << all.solution.status;
    EXPECT_TRUE(all.check.verified());
    EXPECT_EQ(all.check.verification.conditions_checked, 9900);
    EXPECT_EQ(all.check.continuation.binding, 0);
    ASSERT_FALSE(all.rounds.empty());
    EXPECT_EQ(all.rounds.back().violated, 0U);
    EXPECT_NEAR(all.solution.welfare, neighbours_run().solution.welfare, 1e-8);
    EXPECT_NEAR(all.welfare, neighbours_run().welfare, 1e-8);
}

// The solve with the no-work incomes fixed at 0 lets the alike types that
// the first solve left with nearly one bundle share it: the same point as
// the solve that keeps each type's bundle and their two conditions (held
// without the margin), in a few iterations instead of the 29 that solve
// takes, with those types' bundles equal exactly.
TEST(Optimum, SharedBundlesGiveTheSeparateBundlesOptimumInFewIterations) {
    const OptimumRun& run = neighbours_run();
    ASSERT_TRUE(run.no_work.settled) << run.no_work.resolve_status;
    EXPECT_LE(run.no_work.resolve_iterations, 8);
    EXPECT_EQ(run.no_work.pooled, 45);

    PlanningProblem fixed = run.problem;
    fixed.no_work = run.no_work.variables;
    std::vector<bool> idle(fixed.variables(), false);
    for (const std::size_t v : fixed.no_work) idle[v] = true;
    const std::size_t n = CLASS_COUNT;
    fixed.without_margin.assign(fixed.conditions.size(), false);
    for (std::size_t k = 0; k < fixed.conditions.size(); ++k) {
        const std::size_t t = fixed.conditions[k].type;
        const std::size_t s = fixed.conditions[k].other;
        fixed.without_margin[k] = ((idle[3 * t + 1] && idle[3 * s + 1]) || t / n == s / n) &&
                                  ((idle[3 * t + 2] && idle[3 * s + 2]) || t % n == s % n);
    }
    std::vector<double> start = run.solution.x;
    for (const std::size_t v : fixed.no_work) start[v] = 0.0;
    const WarmStart warm{run.solution.row_multipliers, run.solution.lower_multipliers,
                         run.solution.upper_multipliers};
    SolveOptions separate_options;
    separate_options.pivot_tolerance = DEGENERATE_PIVOT_TOLERANCE;
    PlanningSolution separate = solve_planning_problem(fixed, start, separate_options, &warm);
    ASSERT_TRUE(separate.converged) << separate.status;

    fixed.shares_bundle_of = alike_groups(fixed, start, SHARED_BUNDLE_DISTANCE);
    PlanningSolution shared = solve_planning_problem(fixed, start, {}, &warm);
    ASSERT_TRUE(shared.converged) << shared.status;
    EXPECT_LT(shared.iterations, separate.iterations);
    int sharing = 0;
    for (std::size_t t = 0; t < fixed.types(); ++t) {
        const std::size_t owner = fixed.shares_bundle_of[t];
        if (owner == t) continue;
        ++sharing;
        for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(shared.x[3 * t + k], shared.x[3 * owner + k]);
    }
    EXPECT_EQ(sharing, 45);
    for (const std::size_t v : fixed.no_work) EXPECT_EQ(shared.x[v], 0.0);
    EXPECT_TRUE(check_optimum(run.problem, shared.x.data()).verified());
    pool_alike_bundles(fixed, separate.x);
    EXPECT_TRUE(check_optimum(run.problem, separate.x.data()).verified());
    EXPECT_NEAR(planning_welfare(run.problem, shared.x.data()),
                planning_welfare(run.problem, separate.x.data()), 1e-8);
    EXPECT_EQ(shared.welfare, planning_welfare(fixed, shared.x.data()));
    // The conditions within a group carry no multiplier.  Of the others,
    // copies of one condition (its valuing types sharing a bundle, its
    // mimicked types too) are solved as one row, and the multipliers given
    // back must still make the Lagrangian stationary in every shared
    // bundle's free variables: the problem's own derivatives summed over
    // the group's members, with the group's bound multipliers once.
    ASSERT_EQ(shared.row_multipliers.size(), fixed.constraints());
    for (std::size_t k = 0; k < fixed.conditions.size(); ++k) {
        const IncentivePair& c = fixed.conditions[k];
        if (fixed.shares_bundle_of[c.type] == fixed.shares_bundle_of[c.other]) {
            EXPECT_EQ(shared.row_multipliers[1 + k], 0.0);
        }
    }
    std::vector<double> gradient(fixed.variables());
    welfare_gradient(fixed, shared.x.data(), gradient.data());
    std::vector<double> jacobian(jacobian_entries(fixed));
    jacobian_values(fixed, shared.x.data(), jacobian.data());
    for (std::size_t v = 0; v < fixed.variables(); ++v)
        gradient[v] += shared.row_multipliers[0] * jacobian[v];
    for (std::size_t k = 0; k < fixed.conditions.size(); ++k) {
        const IncentivePair& c = fixed.conditions[k];
        const double* entries = &jacobian[fixed.variables() + 6 * k];
        for (std::size_t part = 0; part < 3; ++part) {
            gradient[3 * c.type + part] += shared.row_multipliers[1 + k] * entries[part];
            gradient[3 * c.other + part] += shared.row_multipliers[1 + k] * entries[3 + part];
        }
    }
    std::vector<double> stationarity(fixed.variables(), 0.0);
    for (std::size_t v = 0; v < fixed.variables(); ++v) {
        const std::size_t owner = 3 * fixed.shares_bundle_of[v / 3] + v % 3;
        stationarity[owner] += gradient[v];
        if (owner == v)
            stationarity[v] += shared.lower_multipliers[v] - shared.upper_multipliers[v];
    }
    std::vector<bool> fixed_at_zero(fixed.variables(), false);
    for (const std::size_t v : fixed.no_work)
        fixed_at_zero[3 * fixed.shares_bundle_of[v / 3] + v % 3] = true;
    double largest = 0.0;
    for (std::size_t t = 0; t < fixed.types(); ++t) {
        if (fixed.shares_bundle_of[t] != t) continue;
        for (std::size_t part = 0; part < 3; ++part) {
            if (!fixed_at_zero[3 * t + part])
                largest = std::max(largest, std::fabs(stationarity[3 * t + part]));
        }
    }
    EXPECT_LT(largest, 1e-8);
}

// The point written is solved to the settled tolerance, closer than the
// solve before it; a solve that cannot get there is made again to the
// solver's own tolerance, which gives the point that tolerance alone gives,
// and the summary says why.
TEST(Optimum, ThePointWrittenIsSettledTighterOrSaysWhyNot) {
    const OptimumRun& settled = neighbours_run();
    ASSERT_TRUE(settled.no_work.settled);
    EXPECT_EQ(settled.no_work.resolve_tolerance, SolveOptions{}.settled_tolerance);
    EXPECT_LT(SolveOptions{}.settled_tolerance, SolveOptions{}.tolerance);
    EXPECT_TRUE(settled.no_work.not_settled.empty());

    OptimumRequest loose;
    loose.solver.settled_tolerance = loose.solver.tolerance;
    const OptimumRun at_solvers = compute_optimum(loose);
    OptimumRequest unreachable;
    unreachable.solver.settled_tolerance = 1e-30;
    const OptimumRun retried = compute_optimum(unreachable);
    for (const OptimumRun* run : {&at_solvers, &retried}) {
        ASSERT_TRUE(run->succeeded());
        ASSERT_TRUE(run->no_work.settled) << run->no_work.resolve_status;
        EXPECT_EQ(run->no_work.resolve_tolerance, SolveOptions{}.tolerance);
        EXPECT_NEAR(run->welfare, settled.welfare, 1e-8);
    }
    EXPECT_TRUE(at_solvers.no_work.not_settled.empty());
    EXPECT_EQ(retried.written_x, at_solvers.written_x);
    EXPECT_EQ(retried.no_work.not_settled.rfind("not 1e-30: ", 0), 0U)
        << retried.no_work.not_settled;
    EXPECT_NE(optimum_summary(retried, "start").find("(" + retried.no_work.not_settled + ")"),
              std::string::npos);
}

// A point whose no-work incomes could not be made exact is written all the
// same, and says so: the summary, and a comment line after the CSV's rows,
// which the CSV's reader takes, bundles unchanged.
TEST(Optimum, APointNotMadeExactIsWrittenWithItsNote) {
    OptimumRequest request;
    Economy economy = economy_with_classes(3);
    economy.name = "three";
    economy.hash = "0123456789abcdef";
    request.economy = economy;
    OptimumRun run = compute_optimum(request);
    ASSERT_TRUE(run.check.verified());
    run.no_work.settled = false;
    run.no_work.not_exact = "a note of the residues";
    const testing::TemporaryDirectory dir;
    const std::string path = (dir.path() / "o.csv").string();
    const OptimumFiles files = write_optimum_files(run, {path});
    ASSERT_TRUE(files.error.empty()) << files.error;
    const std::string text = testing::read_bytes(path);
    EXPECT_NE(text.find("\n# not made exact: a note of the residues\n"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
    const AllocationCsv back = read_allocation_csv(text, "o.csv", economy);
    ASSERT_TRUE(back.ok) << back.error;
    for (std::size_t t = 0; t < run.allocation.bundles.size(); ++t) {
        EXPECT_EQ(back.allocation.bundles[t].consumption, run.allocation.bundles[t].consumption);
        EXPECT_EQ(back.allocation.bundles[t].wife_income, run.allocation.bundles[t].wife_income);
    }
    EXPECT_FALSE(read_allocation_csv(text + "1,1,2,3,4,5,6\n", "o.csv", economy).ok);
    EXPECT_NE(optimum_summary(run, "start").find("not made exact: a note of the residues"),
              std::string::npos);
}

// On other grids the benchmark keeps the program's rates and balances its
// own budget; the optimum of a 20 x 20 economy verifies the same way.
TEST(Optimum, OtherGridsBalanceTheirBenchmarkAndVerify) {
    for (const int classes : {5, 20}) {
        const LinearBenchmark b = linear_benchmark(classes);
        EXPECT_EQ(b.husband_rate, testing::builtin_linear_tax().husband_rate);
        EXPECT_EQ(b.wife_rate, testing::builtin_linear_tax().wife_rate);
        EXPECT_NEAR(budget_of(b.allocation), 0.0, 1e-9) << classes;
        EXPECT_EQ(b.allocation.bundles.size(), static_cast<std::size_t>(classes * classes));
    }
    OptimumRequest request;
    request.classes = 20;
    const OptimumRun run = compute_optimum(request);
    ASSERT_TRUE(run.solution.converged) << run.solution.status;
    EXPECT_TRUE(run.check.verified());
    EXPECT_EQ(run.check.continuation.binding, 0);
    EXPECT_GT(run.welfare, run.benchmark_welfare);
    EXPECT_LT(run.welfare, run.first_best_welfare);
}

}  // namespace
}  // namespace coupletax
