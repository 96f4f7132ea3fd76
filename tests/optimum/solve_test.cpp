// What the solver hands back, measured from its point and the economy
// rather than from the solver's own report of its constraints.

#include "optimum/solve.hpp"

#include <gtest/gtest.h>

#include "model/linear_benchmark.hpp"
#include "optimum/optimum_run.hpp"
#include "optimum/planning_problem.hpp"

namespace coupletax {
namespace {

// The budget row asks for the floor plus the margin: the point's surplus,
// summed here from its bundles and the unequal masses, exceeds the floor by
// the margin less at most the solver's constraint tolerance, and by no more
// than that (the budget binds: revenue beyond it would buy consumption).
// A margin far above the tolerance and the tool's own margin, ten times it.
TEST(Solve, PointMeetsTheBudgetWithTheStatedMargin) {
    Economy e = economy_with_classes(3);
    e.mass = {3.0, 1.0, 0.5, 1.0, 2.0, 1.0, 0.5, 1.0, 3.0};
    e.revenue = 0.03;
    const LinearBenchmark b = linear_benchmark(e);
    const double floor = budget_of(b.allocation);
    ASSERT_GT(floor, 0.0);
    const double tolerance = SolveOptions{}.constraint_tolerance;
    for (const double margin : {1e-6, CONSTRAINT_MARGIN}) {
        const PlanningProblem p =
            make_planning_problem(b.allocation, IncentiveScope::neighbours, floor, margin);
        const PlanningSolution s = solve_planning_problem(p, variables_of(b.allocation));
        ASSERT_TRUE(s.converged) << margin << ": " << s.status;
        double surplus = 0.0;
        for (std::size_t t = 0; t < p.types(); ++t) {
            surplus += e.mass[t] * ((s.x[3 * t + 1] + s.x[3 * t + 2]) - s.x[3 * t]);
        }
        EXPECT_GE(surplus - floor, margin - tolerance) << margin;
        EXPECT_LE(surplus - floor, margin + 1e-9) << margin;
    }
}

}  // namespace
}  // namespace coupletax
