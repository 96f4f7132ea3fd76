// A 3 x 3 economy whose optimum is checked without the solver's word: the
// first-order conditions are rebuilt from the household model's own utility
// by finite differences, with the multipliers the solver returns, and many
// different starts must find the same optimum.  Its first best is checked
// against the closed form.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "model/household.hpp"
#include "model/linear_benchmark.hpp"
#include "model_checks.hpp"
#include "optimum/optimum_check.hpp"
#include "optimum/optimum_run.hpp"
#include "optimum/solve.hpp"

namespace coupletax {
namespace {

constexpr int CLASSES = 3;

struct SmallEconomy {
    LinearBenchmark benchmark = linear_benchmark(CLASSES);
    PlanningProblem problem = benchmark_problem(benchmark, IncentiveScope::neighbours);
    PlanningSolution solution = solve_planning_problem(problem, variables_of(benchmark.allocation));
};

const SmallEconomy& small_economy() {
    static const SmallEconomy economy;
    return economy;
}

using testing::model_utility;
using testing::slope;
using testing::wage_of;

TEST(SmallEconomy, SolvesAndVerifies) {
    const SmallEconomy& e = small_economy();
    ASSERT_TRUE(e.solution.converged) << e.solution.status;
    const OptimumCheck check = check_optimum(e.problem, e.solution.x.data());
    EXPECT_TRUE(check.verified());
    EXPECT_EQ(check.continuation.binding, 0);
    EXPECT_GT(check.verification.conditions_binding, 0);
    EXPECT_GT(e.solution.welfare, welfare_of(e.benchmark.allocation) + 1e-3);
}

// Stationarity of the Lagrangian in every variable, complementary slackness
// and the signs of the multipliers, all recomputed from the model.
TEST(SmallEconomy, MeetsTheFirstOrderConditionsRebuiltFromTheModel) {
    const SmallEconomy& e = small_economy();
    ASSERT_TRUE(e.solution.converged);
    const TypeGrid& g = e.problem.economy;
    const std::vector<double>& x = e.solution.x;
    const VariableBounds bounds = variable_bounds(e.problem);
    const std::vector<double>& mu = e.solution.row_multipliers;

    const auto welfare = [&](const std::vector<double>& y) {
        double sum = 0.0;
        for (std::size_t t = 0; t < e.problem.types(); ++t) sum += model_utility(g, y, t, t);
        return sum;
    };
    const auto budget = [&](const std::vector<double>& y) {
        double sum = 0.0;
        for (std::size_t t = 0; t < e.problem.types(); ++t)
            sum += (y[3 * t + 1] + y[3 * t + 2]) - y[3 * t];
        return sum;
    };

    // Signs and complementary slackness.  The constraints required the
    // margin, so slack is measured from it.
    EXPECT_GT(mu[0], 0.0);  // the budget binds: more revenue is worth something
    EXPECT_LE(std::fabs(mu[0] * (budget(x) - e.problem.budget_floor - e.problem.margin)), 1e-8);
    for (std::size_t k = 0; k < e.problem.conditions.size(); ++k) {
        const IncentivePair& c = e.problem.conditions[k];
        EXPECT_GE(mu[1 + k], -1e-12) << k;
        const double mimic = model_utility(g, x, c.type, c.other);
        if (mimic == INFEASIBLE) {
            // Out of the valuing couple's reach: no condition in the model,
            // so it must not weigh at the solution either.
            EXPECT_LE(mu[1 + k], 1e-8) << k;
            continue;
        }
        const double slack = model_utility(g, x, c.type, c.type) - mimic - e.problem.margin;
        EXPECT_GE(slack, -1e-11) << k;
        EXPECT_LE(std::fabs(mu[1 + k] * slack), 1e-8) << k;
    }
    for (std::size_t v = 0; v < x.size(); ++v) {
        EXPECT_GE(e.solution.lower_multipliers[v], 0.0);
        EXPECT_GE(e.solution.upper_multipliers[v], 0.0);
        EXPECT_LE(e.solution.lower_multipliers[v] * (x[v] - bounds.lower[v]), 1e-8) << v;
    }

    // Stationarity: dW + mu_B dB + sum_k mu_k dg_k + z_L - z_U = 0.
    const testing::Stationarity s = testing::stationarity(e.problem, e.solution, welfare, budget);
    for (std::size_t v = 0; v < s.residuals.size(); ++v) {
        EXPECT_NEAR(s.residuals[v], 0.0, 1e-6) << "variable " << v;
    }
    EXPECT_GT(s.conditions_weighed, 0);
}

// The problem is not convex; starts far from each other and from the
// benchmark, some of them breaking the incentive conditions badly, all end
// at the same sum of utilities.
TEST(SmallEconomy, RandomStartsReachTheSameOptimum) {
    const SmallEconomy& e = small_economy();
    ASSERT_TRUE(e.solution.converged);
    const VariableBounds bounds = variable_bounds(e.problem);
    unsigned state = 12345;
    const auto uniform = [&] {
        state = state * 1103515245U + 12345U;
        return static_cast<double>((state >> 8) & 0xFFFF) / 65536.0;
    };
    for (int start = 0; start < 12; ++start) {
        std::vector<double> x(e.problem.variables());
        for (std::size_t v = 0; v < x.size(); ++v) {
            const double upper = v % 3 == 0 ? 1.5 : bounds.upper[v];
            x[v] = bounds.lower[v] + uniform() * (upper - bounds.lower[v]);
        }
        const PlanningSolution s = solve_planning_problem(e.problem, x);
        ASSERT_TRUE(s.converged) << start << ": " << s.status;
        EXPECT_TRUE(check_optimum(e.problem, s.x.data()).verified()) << start;
        EXPECT_NEAR(s.welfare, e.solution.welfare, 1e-8) << start;
    }
}

// Without incentive conditions every couple gets consumption 1 / mu and each
// spouse leisure worth the same at the margin: w - y = 1 / mu where the wage
// exceeds 1 / mu, no work below.  mu balances the budget.
TEST(SmallEconomy, FirstBestIsTheClosedForm) {
    const SmallEconomy& e = small_economy();
    const PlanningProblem unrestricted = benchmark_problem(e.benchmark, IncentiveScope::none);
    const PlanningSolution s =
        solve_planning_problem(unrestricted, variables_of(e.benchmark.allocation));
    ASSERT_TRUE(s.converged) << s.status;
    const TypeGrid& g = unrestricted.economy;
    const double required = unrestricted.budget_floor + unrestricted.margin;
    const auto surplus = [&](double inverse) {  // inverse = 1 / mu = consumption
        double sum = 0.0;
        for (int i = 1; i <= CLASSES; ++i)
            for (int j = 1; j <= CLASSES; ++j)
                sum += std::max(0.0, g.husband_wage[std::size_t(i)] - inverse) +
                       std::max(0.0, g.wife_wage[std::size_t(j)] - inverse) - inverse;
        return sum - required;
    };
    double low = 1e-3;
    double high = 10.0;
    for (int step = 0; step < 200; ++step) {
        const double mid = 0.5 * (low + high);
        (surplus(mid) > 0.0 ? low : high) = mid;
    }
    const double c = 0.5 * (low + high);
    double welfare = 0.0;
    for (int i = 1; i <= CLASSES; ++i) {
        for (int j = 1; j <= CLASSES; ++j) {
            const double w1 = g.husband_wage[std::size_t(i)];
            const double w2 = g.wife_wage[std::size_t(j)];
            welfare +=
                std::log(c) + std::log(std::min(1.0, c / w1)) + std::log(std::min(1.0, c / w2));
        }
    }
    EXPECT_NEAR(s.welfare, welfare, 1e-8);
    EXPECT_NEAR(s.row_multipliers[0], 1.0 / c, 1e-8);
    for (std::size_t t = 0; t < unrestricted.types(); ++t) EXPECT_NEAR(s.x[3 * t], c, 1e-8);
}

}  // namespace
}  // namespace coupletax
