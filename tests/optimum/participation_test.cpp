// The planning problem with a participation margin: its derivatives held
// to finite differences, a small economy's optimum verified by the model's
// own valuations, reached from several starts, and its first-order
// conditions rebuilt from a quadrature over the cost of working; and the
// limit in which every wife works, which is the problem without the margin.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "model/household.hpp"
#include "model/preferences.hpp"
#include "optimum/optimum_run.hpp"
#include "optimum/participation_run.hpp"
#include "optimum/participation_solve.hpp"

namespace coupletax {
namespace {

Economy small_economy(int n, int m, PreferenceFamily family, CostLaw law, double aversion = 0.0) {
    Economy e;
    e.husband_wage = {0.0};
    e.wife_wage = {0.0};
    for (int i = 1; i <= n; ++i) e.husband_wage.push_back(0.5 * i);
    for (int j = 1; j <= m; ++j) e.wife_wage.push_back(0.3 * j);
    e.preferences.family = family;
    e.preferences.husband.leisure_weight = 0.8;
    e.preferences.wife.leisure_weight = 1.3;
    e.preferences.wife.elasticity = 0.6;
    e.preferences.wife.disutility = 2.0;
    for (std::size_t t = 0; t < static_cast<std::size_t>(n * m); ++t) {
        e.mass.push_back(1.0 + 0.25 * static_cast<double>(t % 3));
        e.planner.weights.push_back(1.0 + 0.1 * static_cast<double>(t % 2));
    }
    e.wife_cost = CostDistribution{law, 0.1, 0.3};
    e.planner.aversion = aversion;
    return e;
}

std::vector<double> interior_point(const ParticipationProblem& p, std::mt19937& random) {
    const VariableBounds b = participation_bounds(p);
    std::uniform_real_distribution<double> u(0.1, 0.8);
    std::vector<double> x(p.variables());
    for (std::size_t v = 0; v < x.size(); ++v) {
        x[v] = std::isinf(b.upper[v]) ? 0.2 + u(random) : b.upper[v] * u(random);
    }
    return x;
}

// Gradient, Jacobian and the Lagrangian's Hessian against central
// differences, for both laws, both families and both scopes.
TEST(ParticipationProblem, DerivativesAgreeWithFiniteDifferences) {
    std::mt19937 random(7);
    struct Case {
        CostLaw law;
        double aversion;
    };
    for (const PreferenceFamily family : {PreferenceFamily::log, PreferenceFamily::elastic}) {
        for (const Case law_case : {Case{CostLaw::logistic, 0.0}, Case{CostLaw::normal, 0.0},
                                    Case{CostLaw::normal, 1.5}}) {
            for (const IncentiveScope scope :
                 {IncentiveScope::neighbours, IncentiveScope::all_pairs}) {
                const ParticipationProblem p = make_participation_problem(
                    small_economy(3, 2, family, law_case.law, law_case.aversion), scope, 0.0, 0.0);
                const std::size_t n = p.variables();
                const std::size_t rows = p.constraints();
                std::vector<double> x = interior_point(p, random);
                std::vector<double> lambda(rows);
                for (double& l : lambda) l = std::uniform_real_distribution<double>(-1, 2)(random);
                const double sigma = 0.7;

                std::vector<double> grad(n);
                participation_gradient(p, x.data(), grad.data());
                std::vector<int> jr(participation_jacobian_entries(p));
                std::vector<int> jc(jr.size());
                participation_jacobian_structure(p, jr.data(), jc.data());
                const auto dense_jacobian = [&](const std::vector<double>& at) {
                    std::vector<double> values(jr.size());
                    participation_jacobian_values(p, at.data(), values.data());
                    std::vector<double> dense(rows * n, 0.0);
                    for (std::size_t k = 0; k < jr.size(); ++k) {
                        dense[static_cast<std::size_t>(jr[k]) * n +
                              static_cast<std::size_t>(jc[k])] += values[k];
                    }
                    return dense;
                };
                // The Lagrangian's gradient, from the analytic first derivatives.
                const auto lagrangian_gradient = [&](const std::vector<double>& at) {
                    std::vector<double> g(n);
                    participation_gradient(p, at.data(), g.data());
                    const std::vector<double> jac = dense_jacobian(at);
                    for (std::size_t v = 0; v < n; ++v) {
                        g[v] *= sigma;
                        for (std::size_t r = 0; r < rows; ++r) g[v] += lambda[r] * jac[r * n + v];
                    }
                    return g;
                };
                const std::vector<double> jacobian = dense_jacobian(x);
                std::vector<int> hr(participation_hessian_entries(p));
                std::vector<int> hc(hr.size());
                std::vector<double> hv(hr.size());
                participation_hessian_structure(p, hr.data(), hc.data());
                participation_hessian_values(p, x.data(), sigma, lambda.data(), hv.data());
                std::vector<double> hessian(n * n, 0.0);
                for (std::size_t k = 0; k < hr.size(); ++k) {
                    ASSERT_GE(hr[k], hc[k]) << "not the lower triangle";
                    const auto r = static_cast<std::size_t>(hr[k]);
                    const auto c = static_cast<std::size_t>(hc[k]);
                    hessian[r * n + c] += hv[k];
                    if (r != c) hessian[c * n + r] += hv[k];
                }

                const double h = 1e-6;
                for (std::size_t v = 0; v < n; ++v) {
                    std::vector<double> up = x;
                    std::vector<double> down = x;
                    up[v] += h;
                    down[v] -= h;
                    const double fd = (participation_objective(p, up.data()) -
                                       participation_objective(p, down.data())) /
                                      (2 * h);
                    EXPECT_NEAR(grad[v], fd, 1e-6 * (1 + std::fabs(fd))) << "gradient " << v;
                    std::vector<double> gu(rows);
                    std::vector<double> gd(rows);
                    participation_constraints(p, up.data(), gu.data());
                    participation_constraints(p, down.data(), gd.data());
                    for (std::size_t r = 0; r < rows; ++r) {
                        const double d = (gu[r] - gd[r]) / (2 * h);
                        EXPECT_NEAR(jacobian[r * n + v], d, 1e-6 * (1 + std::fabs(d)))
                            << "jacobian " << r << ", " << v;
                    }
                    const std::vector<double> lu = lagrangian_gradient(up);
                    const std::vector<double> ld = lagrangian_gradient(down);
                    for (std::size_t w = 0; w < n; ++w) {
                        const double d = (lu[w] - ld[w]) / (2 * h);
                        EXPECT_NEAR(hessian[w * n + v], d, 2e-5 * (1 + std::fabs(d)))
                            << "hessian " << w << ", " << v;
                    }
                }
            }
        }
    }
}

// Expected welfare and budget of an allocation by a quadrature over the
// cost q, each couple choosing the better of its two bundles at the
// household model's valuations: no closed form, no problem code.
struct Expected {
    double welfare;
    double budget;
};
double law_density(const CostDistribution& c, double q) {
    const double u = (q - c.mean) / c.scale;
    if (c.law == CostLaw::normal) return std::exp(-0.5 * u * u) / (c.scale * std::sqrt(2 * M_PI));
    const double e = std::exp(-std::fabs(u));
    return e / (c.scale * (1 + e) * (1 + e));
}
Expected by_quadrature(const Economy& e, const std::vector<double>& x) {
    const std::size_t types = e.types();
    const auto m = static_cast<std::size_t>(e.wife_classes());
    const CostDistribution& c = *e.wife_cost;
    Expected total{0.0, 0.0};
    for (std::size_t t = 0; t < types; ++t) {
        const double w1 = e.husband_wage[t / m + 1];
        const double w2 = e.wife_wage[t % m + 1];
        const Bundle work{x[3 * t], x[3 * t + 1], x[3 * t + 2]};
        const std::size_t idle_at = 3 * types + 2 * (t / m);
        const Bundle idle{x[idle_at], x[idle_at + 1], 0.0};
        const double uw = bundle_utility(e.preferences, w1, w2, work);
        const double un = bundle_utility(e.preferences, w1, w2, idle);
        // Simpson's rule on each side of the threshold D = U_w - U_n, so
        // that both sums are smooth in the bundles: below it the couple
        // works and gets U_w - q, above it U_n.
        const double d = uw - un;
        const double low = std::min(c.mean, d) - 40 * c.scale;
        const double high = std::max(c.mean, d) + 40 * c.scale;
        const auto simpson = [&](double a, double b, auto&& g) {
            const int steps = 1000;
            const double h = (b - a) / steps;
            double sum = 0.0;
            for (int k = 0; k <= steps; ++k) {
                const double weight = (k == 0 || k == steps) ? 1.0 : (k % 2 == 1 ? 4.0 : 2.0);
                sum += weight * g(a + k * h);
            }
            return sum * h / 3.0;
        };
        const auto f = [&](double q) { return law_density(c, q); };
        const double share = simpson(low, d, f);
        const double rho = e.planner.aversion;
        const double welfare =
            simpson(low, d, [&](double q) { return planner_transform(rho, uw - q) * f(q); }) +
            planner_transform(rho, un) * simpson(d, high, f);
        total.welfare += e.mass_of(t) * e.weight_of(t) * welfare;
        total.budget +=
            e.mass_of(t) * (share * ((work.husband_income + work.wife_income) - work.consumption) +
                            (1 - share) * (idle.husband_income - idle.consumption));
    }
    return total;
}

// The utilitarian planner with the logistic law, and an averse one with the
// normal law and elastic hours.
class SmallParticipationEconomy : public ::testing::TestWithParam<int> {};

TEST_P(SmallParticipationEconomy, VerifiedFromSeveralStartsAndByItsConditions) {
    const Economy e = GetParam() == 0
                          ? small_economy(3, 3, PreferenceFamily::log, CostLaw::logistic)
                          : small_economy(3, 3, PreferenceFamily::elastic, CostLaw::normal, 0.8);
    const ParticipationRun run = compute_participation_optimum(e, IncentiveScope::neighbours);
    ASSERT_TRUE(run.succeeded()) << participation_summary(run);
    EXPECT_GT(run.welfare, run.benchmark.welfare + 1e-4);
    // The welfare and the budget by a quadrature over the cost agree with
    // the closed forms, and the budget meets the benchmark's revenue.
    const Expected q = by_quadrature(e, run.solution.x);
    EXPECT_NEAR(q.welfare, run.welfare, 1e-6);
    EXPECT_GT(q.budget, run.budget_floor - 1e-6);
    EXPECT_NEAR(q.budget, participation_budget(run.allocation), 1e-6);

    // Other starts: the benchmark's point with every variable moved by up
    // to 30 % (inside the bounds), twice, and once a point drawn anywhere
    // inside the bounds.
    std::mt19937 random(11);
    const VariableBounds b = participation_bounds(run.problem);
    for (int start = 0; start < 3; ++start) {
        std::vector<double> x = participation_variables(run.benchmark.allocation);
        for (std::size_t v = 0; v < x.size(); ++v) {
            if (start < 2) {
                x[v] *= std::uniform_real_distribution<double>(0.7, 1.3)(random);
                x[v] = std::clamp(x[v], b.lower[v], b.upper[v]);
                continue;
            }
            const double top = std::isinf(b.upper[v]) ? 2.0 * x[v] : b.upper[v];
            x[v] = std::uniform_real_distribution<double>(b.lower[v], top)(random);
            if (std::isinf(b.upper[v]) && x[v] < 0.05) x[v] = 0.05;
        }
        const PlanningSolution other = solve_participation_problem(run.problem, x);
        ASSERT_TRUE(other.converged) << other.status;
        EXPECT_TRUE(check_participation(run.problem, other.x.data()).verified());
        EXPECT_NEAR(participation_objective(run.problem, other.x.data()), run.welfare, 1e-8);
        for (std::size_t v = 0; v < x.size(); ++v) {
            EXPECT_NEAR(other.x[v], run.solution.x[v], 2e-4) << "variable " << v;
        }
    }

    // The first-order conditions rebuilt: the welfare and the budget by
    // quadrature, the incentive rows from the household model, each
    // differentiated numerically, with the solver's multipliers; the
    // Lagrangian's gradient vanishes but for the bounds' multipliers.
    const std::vector<double>& x = run.solution.x;
    const std::vector<double>& lambda = run.solution.row_multipliers;
    const auto lagrangian = [&](const std::vector<double>& at) {
        const Expected value = by_quadrature(e, at);
        double l = value.welfare + lambda[0] * value.budget;
        std::vector<double> g(run.problem.constraints());
        participation_constraints(run.problem, at.data(), g.data());
        // The incentive rows again from the household model's valuations.
        const auto m = static_cast<std::size_t>(e.wife_classes());
        std::size_t row = 1;
        for (const IncentivePair& c : run.problem.working_conditions) {
            const double w1 = e.husband_wage[c.type / m + 1];
            const double w2 = e.wife_wage[c.type % m + 1];
            const auto bundle = [&](std::size_t s) {
                return Bundle{at[3 * s], at[3 * s + 1], at[3 * s + 2]};
            };
            const double own =
                utility(e.preferences, bundle(c.type).consumption,
                        bundle(c.type).husband_income / w1, bundle(c.type).wife_income / w2);
            const double other = bundle_utility(e.preferences, w1, w2, bundle(c.other));
            if (other != INFEASIBLE) l += lambda[row] * (own - other);
            ++row;
        }
        for (const ClassPair& c : run.problem.idle_conditions) {
            const double w1 = e.husband_wage[c.husband_class + 1];
            const auto bundle = [&](std::size_t k) {
                const std::size_t at_k = 3 * e.types() + 2 * k;
                return Bundle{at[at_k], at[at_k + 1], 0.0};
            };
            const double other = bundle_utility(e.preferences, w1, 1.0, bundle(c.other));
            if (other != INFEASIBLE) {
                l += lambda[row] *
                     (bundle_utility(e.preferences, w1, 1.0, bundle(c.husband_class)) - other);
            }
            ++row;
        }
        return l;
    };
    double largest = 0.0;
    for (std::size_t v = 0; v < x.size(); ++v) {
        // Central differences inside the bounds, one-sided at a bound.
        const double h = 1e-6;
        std::vector<double> up = x;
        std::vector<double> down = x;
        const bool at_lower = x[v] - h < b.lower[v];
        const bool at_upper = x[v] + h > b.upper[v];
        if (!at_upper) up[v] += h;
        if (!at_lower) down[v] -= h;
        const double slope = (lagrangian(up) - lagrangian(down)) / (up[v] - down[v]);
        const double residual =
            slope + run.solution.lower_multipliers[v] - run.solution.upper_multipliers[v];
        largest = std::max(largest, std::fabs(residual));
    }
    EXPECT_LT(largest, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Planners, SmallParticipationEconomy, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& planner) {
                             return std::string(planner.param == 0 ? "utilitarian_logistic"
                                                                   : "averse_normal");
                         });

// All pairs by constraint generation: the point meets every pair (the
// run's check is over the full list) and is the optimum of the problem with
// every pair listed from the start.
TEST(ParticipationOptimum, AllPairsByGenerationIsTheOneGoSolve) {
    const Economy e = small_economy(3, 3, PreferenceFamily::log, CostLaw::normal);
    const ParticipationRun run = compute_participation_optimum(e, IncentiveScope::all_pairs);
    ASSERT_TRUE(run.succeeded()) << participation_summary(run);
    EXPECT_EQ(run.problem.working_conditions.size(), 9U * 8U);
    EXPECT_EQ(run.problem.idle_conditions.size(), 3U * 2U);
    EXPECT_GE(run.generation_rounds, 1);
    const PlanningSolution one_go =
        solve_participation_problem(run.problem, participation_variables(run.benchmark.allocation));
    ASSERT_TRUE(one_go.converged) << one_go.status;
    EXPECT_NEAR(participation_objective(run.problem, one_go.x.data()), run.welfare, 1e-8);
    // No higher than the neighbours' optimum, which has fewer conditions.
    const ParticipationRun neighbours =
        compute_participation_optimum(e, IncentiveScope::neighbours);
    ASSERT_TRUE(neighbours.succeeded());
    EXPECT_LE(run.welfare, neighbours.welfare + 1e-8);
}

// A cost far below every utility difference: every wife works (her share
// is 1 to 1e-13), so the working bundles are the optimum of the economy
// without the margin and the welfare is its welfare less the mean cost of
// every couple.
TEST(ParticipationOptimum, EveryWifeWorkingIsTheOptimumWithoutTheMargin) {
    Economy plain = small_economy(3, 3, PreferenceFamily::log, CostLaw::logistic);
    plain.wife_cost.reset();
    Economy everyone = plain;
    everyone.wife_cost = CostDistribution{CostLaw::logistic, -30.0, 1.0};
    OptimumRequest request;
    request.economy = plain;
    const OptimumRun without = compute_optimum(request);
    ASSERT_TRUE(without.succeeded());
    const ParticipationRun with =
        compute_participation_optimum(everyone, IncentiveScope::neighbours);
    ASSERT_TRUE(with.succeeded()) << participation_summary(with);
    EXPECT_NEAR(working_share_overall(with.allocation), 1.0, 1e-9);
    double weighted = 0.0;
    for (std::size_t t = 0; t < plain.types(); ++t)
        weighted += plain.mass_of(t) * plain.weight_of(t);
    EXPECT_NEAR(with.welfare, without.welfare + 30.0 * weighted, 1e-6);
    for (std::size_t t = 0; t < plain.types(); ++t) {
        EXPECT_NEAR(with.allocation.working[t].consumption,
                    without.allocation.bundles[t].consumption, 1e-5);
        EXPECT_NEAR(with.allocation.working[t].wife_income,
                    without.allocation.bundles[t].wife_income, 1e-5);
    }
}

}  // namespace
}  // namespace coupletax
