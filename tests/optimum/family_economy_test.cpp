// Small economies of every preference family and planner, each solved and
// checked without the solver's word: the first-order conditions rebuilt from
// the model's own utility, masses, weights and transform by finite
// differences with the solver's multipliers; several starts agreeing; and,
// where the planner is utilitarian, the first best against its closed form.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "model/economy.hpp"
#include "model/household.hpp"
#include "model/linear_benchmark.hpp"
#include "model/preferences.hpp"
#include "model_checks.hpp"
#include "optimum/first_best.hpp"
#include "optimum/optimum_check.hpp"
#include "optimum/optimum_run.hpp"
#include "optimum/solve.hpp"

namespace coupletax {
namespace {

// Solves a handful of small economies and compares each answer with conditions rebuilt outside the
// solver. A case supplies an economy, its linear benchmark fixes the planning problem, and the
// benchmark's allocation is the solver's usual start. Two tests keep the incentive conditions
// between neighbours and check stationarity and independence of the start. The other two drop
// those conditions and compare the first best with a closed form and with the direct multiplier
// method. Throughout, type t owns variables 3t, 3t+1 and 3t+2: consumption, husband's income,
// wife's income.
struct FamilyCase {
    // Becomes part of the test's name and is also compared with "elastic" below, so renaming that
    // case would silently drop the 40-class check.
    std::string name;
    Economy economy;
};

// Named, not dumped as bytes, in the test list.
[[maybe_unused]] void PrintTo(const FamilyCase& c, std::ostream* os) { *os << c.name; }

std::vector<FamilyCase> family_cases() {
    std::vector<FamilyCase> cases;
    Economy weighted = economy_with_classes(3);
    weighted.preferences.husband.leisure_weight = 0.7;
    weighted.preferences.wife.leisure_weight = 1.4;
    // Type t pairs husband class t / 3 with wife class t % 3, so types 0, 4 and 8 are couples of
    // like class and carry the largest mass, 2.0, while the most unlike pairs, 2 and 6, carry 0.5.
    weighted.mass = {2.0, 1.0, 0.5, 1.0, 2.0, 1.0, 0.5, 1.0, 2.0};
    // Only the first and last types depart from 1; both have mass 2, so the mass-weighted mean
    // weight stays 1.
    weighted.planner.weights = {1.2, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 0.8};
    cases.push_back({"log_weights_masses", weighted});
    Economy elastic = economy_with_classes(3);
    elastic.preferences.family = PreferenceFamily::elastic;
    elastic.preferences.husband = {1.0, 0.3, 4.0};
    elastic.preferences.wife = {1.0, 0.8, 4.0};
    cases.push_back({"elastic", elastic});
    Economy averse = economy_with_classes(3);
    averse.planner.aversion = 1.0;
    cases.push_back({"log_averse", averse});
    Economy elastic_averse = elastic;
    elastic_averse.planner.aversion = 2.0;
    elastic_averse.revenue = 0.05;
    cases.push_back({"elastic_averse_revenue", elastic_averse});
    Economy unequal = economy_with_classes(2);
    // Entry 0 is not a class: wages are read from index 1, so these four entries make three wife
    // classes. Type 4 of the 2 x 3 economy, for example, has husband class 4 / 3 + 1 = 2 and wife
    // class 4 % 3 + 1 = 2, whose wage is 0.5.
    unequal.wife_wage = {0.0, 0.2, 0.5, 0.8};
    unequal.revenue = 0.02;
    cases.push_back({"log_2x3_revenue", unequal});
    return cases;
}

struct Solved {
    FamilyCase c;
    LinearBenchmark benchmark;
    PlanningProblem problem;
    PlanningSolution solution;
};

class FamilyEconomy : public ::testing::TestWithParam<FamilyCase> {
protected:
    static Solved solve(const FamilyCase& c) {
        // The problem is built from the benchmark and the solution from both, so the last two
        // members start empty and are filled in that order.
        Solved s{c, linear_benchmark(c.economy), {}, {}};
        s.problem = benchmark_problem(s.benchmark, IncentiveScope::neighbours);
        s.solution = solve_planning_problem(s.problem, variables_of(s.benchmark.allocation));
        return s;
    }
};

using testing::model_utility;
using testing::slope;
using testing::wage_of;

TEST_P(FamilyEconomy, SolvesVerifiesAndMeetsTheFirstOrderConditionsOfTheModel) {
    const Solved e = solve(GetParam());
    ASSERT_TRUE(e.solution.converged) << e.solution.status;
    const OptimumCheck check = check_optimum(e.problem, e.solution.x.data());
    EXPECT_TRUE(check.verified());
    EXPECT_EQ(check.continuation.binding, 0);
    const Economy& g = e.problem.economy;
    const std::vector<double>& x = e.solution.x;
    // The solve starts at the benchmark, so a solver that merely handed back its start would fail
    // here.
    EXPECT_GT(e.solution.welfare, welfare_of(e.benchmark.allocation) + 1e-4);

    const auto welfare = [&](const std::vector<double>& y) {
        double sum = 0.0;
        for (std::size_t t = 0; t < g.types(); ++t) {
            sum += (g.mass_of(t) * g.weight_of(t)) *
                   planner_transform(g.planner.aversion, model_utility(g, y, t, t));
        }
        return sum;
    };
    // Earnings less consumption, with the required revenue left out: it is a constant and would
    // not change the slopes taken below.
    const auto budget = [&](const std::vector<double>& y) {
        double sum = 0.0;
        for (std::size_t t = 0; t < g.types(); ++t)
            sum += g.mass_of(t) * ((y[3 * t + 1] + y[3 * t + 2]) - y[3 * t]);
        return sum;
    };
    // Ties the rebuilt welfare to the solver's objective before its slopes are used in the
    // first-order conditions.
    EXPECT_NEAR(welfare(x), e.solution.welfare, 1e-9);
    EXPECT_GE(budget(x), g.revenue * g.total_mass() - 1e-4);  // the secant's few millionths

    const VariableBounds bounds = variable_bounds(e.problem);
    // Entry 0 belongs to the budget and entry 1 + k to incentive condition k.
    const std::vector<double>& mu = e.solution.row_multipliers;
    EXPECT_GT(mu[0], 0.0);
    const testing::Stationarity s = testing::stationarity(e.problem, e.solution, welfare, budget);
    for (std::size_t v = 0; v < s.residuals.size(); ++v) {
        EXPECT_NEAR(s.residuals[v], 0.0, 1e-6) << GetParam().name << " variable " << v;
    }
    // Without a weighed incentive condition the residuals would test only the budget and the
    // bounds.
    EXPECT_GT(s.conditions_weighed, 0);
}

TEST_P(FamilyEconomy, SeveralStartsReachTheSameOptimum) {
    const Solved e = solve(GetParam());
    ASSERT_TRUE(e.solution.converged) << e.solution.status;
    const VariableBounds bounds = variable_bounds(e.problem);
    // A fixed seed and unsigned wrap-around make the six starts the same on every run.
    unsigned state = 2024;
    const auto uniform = [&] {
        state = state * 1103515245U + 12345U;
        // Sixteen bits of the state, scaled to [0, 1).
        return static_cast<double>((state >> 8) & 0xFFFF) / 65536.0;
    };
    for (int start = 0; start < 6; ++start) {
        std::vector<double> x(e.problem.variables());
        for (std::size_t v = 0; v < x.size(); ++v) {
            // Consumption is drawn below 1.0 instead of its own upper bound; incomes use theirs.
            const double upper = v % 3 == 0 ? 1.0 : bounds.upper[v];
            // The fraction runs from 0.05 to just under 0.95, which keeps every start strictly
            // between the limits, as an interior-point method wants. A draw of 0.5 gives the
            // midpoint.
            x[v] = bounds.lower[v] + (0.05 + 0.9 * uniform()) * (upper - bounds.lower[v]);
        }
        const PlanningSolution s = solve_planning_problem(e.problem, x);
        ASSERT_TRUE(s.converged) << start << ": " << s.status;
        EXPECT_TRUE(check_optimum(e.problem, s.x.data()).verified()) << start;
        EXPECT_NEAR(s.welfare, e.solution.welfare, 1e-7) << GetParam().name << " start " << start;
    }
}

// A utilitarian planner's first best: with multiplier lambda on the budget,
// c_t = w_t / lambda (w_t the welfare weight), and each spouse's first-order
// condition in closed form: log, w - y = a c (no work where that is
// negative); elastic, h = (w / (psi c))^e, at most 0.99.  lambda balances
// the budget.
TEST_P(FamilyEconomy, FirstBestIsTheClosedFormWhereThereIsOne) {
    const FamilyCase& c = GetParam();
    if (c.economy.planner.aversion != 0.0) {
        GTEST_SKIP() << "an averse planner's first best ties every type's consumption to its "
                        "utility: no closed form";
    }
    const LinearBenchmark benchmark = linear_benchmark(c.economy);
    const PlanningProblem unrestricted = benchmark_problem(benchmark, IncentiveScope::none);
    const PlanningSolution s =
        solve_planning_problem(unrestricted, variables_of(benchmark.allocation));
    ASSERT_TRUE(s.converged) << s.status;
    const Economy& g = unrestricted.economy;
    const Preferences& p = g.preferences;
    // The clamp handles both corners of the log case. With w = 0.4 and leisure weight 1,
    // consumption 0.3 gives income 0.1, while 0.5 would give -0.1 and so becomes 0.
    const auto income = [&](const SpousePreferences& spouse, double w, double consumption) {
        if (p.family == PreferenceFamily::log)
            return std::clamp(w - spouse.leisure_weight * consumption, 0.0, MAX_HOURS * w);
        return std::min(MAX_HOURS,
                        std::pow(w / (spouse.disutility * consumption), spouse.elasticity)) *
               w;
    };
    const auto bundle = [&](std::size_t t, double lambda) {
        // Mass does not appear because it multiplies both a type's welfare and its use of the
        // budget, and so cancels.
        const double consumption = g.weight_of(t) / lambda;
        return Bundle{consumption, income(p.husband, wage_of(g, t, 1), consumption),
                      income(p.wife, wage_of(g, t, 2), consumption)};
    };
    // The same right-hand side as the solver's budget row, margin included; otherwise lambda and
    // the bundles would differ slightly from the solver's.
    const double required = unrestricted.budget_floor + unrestricted.margin;
    // Rises with lambda, since a higher lambda lowers consumption and never lowers income, so
    // bisection finds a single root.
    const auto surplus = [&](double lambda) {
        double sum = 0.0;
        for (std::size_t t = 0; t < g.types(); ++t) {
            const Bundle b = bundle(t, lambda);
            sum += g.mass_of(t) * ((b.husband_income + b.wife_income) - b.consumption);
        }
        return sum - required;
    };
    double low = 1e-2;
    double high = 1e3;
    // Bisects on the logarithm, as the bracket spans five orders of magnitude: the first midpoint
    // is sqrt(0.01 * 1000), about 3.16. A negative surplus means lambda is too small and raises
    // the lower end. Two hundred halvings exhaust double precision.
    for (int step = 0; step < 200; ++step) {
        const double mid = std::sqrt(low * high);
        (surplus(mid) < 0.0 ? low : high) = mid;
    }
    const double lambda = std::sqrt(low * high);
    double welfare = 0.0;
    for (std::size_t t = 0; t < g.types(); ++t) {
        const Bundle b = bundle(t, lambda);
        // Utility enters untransformed because averse planners were skipped above.
        welfare += g.mass_of(t) * g.weight_of(t) *
                   bundle_utility(p, wage_of(g, t, 1), wage_of(g, t, 2), b);
        EXPECT_NEAR(s.x[3 * t], b.consumption, 1e-7) << c.name << " type " << t;
        // Incomes get a looser tolerance than consumption: where the closed form says exactly 0,
        // the solver stops slightly above it.
        EXPECT_NEAR(s.x[3 * t + 1], b.husband_income, 1e-6) << c.name << " type " << t;
        EXPECT_NEAR(s.x[3 * t + 2], b.wife_income, 1e-6) << c.name << " type " << t;
    }
    EXPECT_NEAR(s.welfare, welfare, 1e-8) << c.name;
    EXPECT_NEAR(s.row_multipliers[0], lambda, 1e-7) << c.name;
}

// The tool's first best by its budget multiplier (first_best.hpp) against
// the interior-point solve of the same problem: the same point, welfare and
// multiplier, the budget met; none for an averse planner, who is solved.
// The built-in economy at 40 classes too, where many spouses do not work.
TEST_P(FamilyEconomy, FirstBestByItsMultiplierIsTheSolversFirstBest) {
    const FamilyCase& c = GetParam();
    std::vector<PlanningProblem> problems{
        benchmark_problem(linear_benchmark(c.economy), IncentiveScope::none)};
    // Added under one case so that the large solve runs once. That case must not be averse,
    // because the loop reads the aversion from the case, not from each problem.
    if (c.name == "elastic")
        problems.push_back(benchmark_problem(linear_benchmark(40), IncentiveScope::none));
    for (const PlanningProblem& problem : problems) {
        const std::optional<PlanningSolution> direct = first_best_by_multiplier(problem);
        if (c.economy.planner.aversion != 0.0) {
            EXPECT_FALSE(direct.has_value());
            continue;
        }
        ASSERT_TRUE(direct.has_value());
        EXPECT_TRUE(direct->converged);
        // Started at the direct answer, the solver would move away from a point that was not
        // optimal, and the comparisons below would show it.
        const PlanningSolution solved = solve_planning_problem(problem, direct->x);
        ASSERT_TRUE(solved.converged) << solved.status;
        const std::size_t types = problem.types();
        // One slot suffices because without incentive conditions the budget is the only row.
        std::vector<double> g(1);
        constraint_values(problem, direct->x.data(), g.data());
        // No tolerance here: the direct method must end on the feasible side of the budget, not
        // merely near it.
        EXPECT_GE(g[0], problem.budget_floor + problem.margin) << c.name << " " << types;
        EXPECT_EQ(direct->constraint_violation, 0.0);
        EXPECT_LE(direct->dual_infeasibility, 1e-12);
        // At least the solver's, whose incomes of spouses who do not work
        // are residues above 0 (1.4e-8 of welfare at 40 classes).
        EXPECT_GE(direct->welfare, solved.welfare - 1e-10) << c.name << " " << types;
        EXPECT_LE(direct->welfare, solved.welfare + 2e-8) << c.name << " " << types;
        // Exact equality: the welfare reported must be that of the very point returned.
        EXPECT_EQ(direct->welfare, planning_welfare(problem, direct->x.data()));
        EXPECT_NEAR(direct->row_multipliers[0], solved.row_multipliers[0], 1e-7);
        for (std::size_t v = 0; v < problem.variables(); ++v)
            EXPECT_NEAR(direct->x[v], solved.x[v], 1e-6) << c.name << " variable " << v;
    }
}

INSTANTIATE_TEST_SUITE_P(Families, FamilyEconomy, ::testing::ValuesIn(family_cases()),
                         [](const ::testing::TestParamInfo<FamilyCase>& case_info) {
                             // GoogleTest accepts only letters, digits and underscores here, and
                             // names must be unique, which binds any case added to the list.
                             return case_info.param.name;
                         });

}  // namespace
}  // namespace coupletax
