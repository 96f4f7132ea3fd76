// The planning problem's formulation: which conditions it holds, its bounds,
// the leisure continuation, and its derivatives against finite differences
// of its own values.

#include "optimum/planning_problem.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "model/economy.hpp"
#include "model/household.hpp"
#include "model/linear_benchmark.hpp"
#include "optimum/leisure.hpp"

namespace coupletax {
namespace {

// Builds planning problems for small economies and holds their sizes, bounds and derivative arrays
// against counts, the household model and finite differences. A variable vector has three slots
// per type, namely consumption, the husband's income and the wife's income, and types run row by
// row with the husband's class as the row. Wage vectors are read from index 1, so a zero-based
// type index always needs the + 1. Sparse derivatives come in two calls, a structure that does not
// depend on the point and values in the same entry order. The derivative test chains its evidence:
// values vouch for first derivatives, and those in turn for the Hessian.
TEST(PlanningProblem, HoldsTheConditionsOfItsScope) {
    struct Case {
        int classes;
        IncentiveScope scope;
        std::size_t conditions;
    };
    // Neighbours: 8 per interior type, 5 on an edge, 3 in a corner.
    const Case cases[] = {{10, IncentiveScope::neighbours, 684},
                          {10, IncentiveScope::all_pairs, 9900},
                          {10, IncentiveScope::none, 0},
                          {3, IncentiveScope::neighbours, 40},
                          {2, IncentiveScope::neighbours, 12}};
    for (const Case& c : cases) {
        const PlanningProblem p =
            make_planning_problem(economy_with_classes(c.classes), c.scope, 0.0, 0.0);
        EXPECT_EQ(p.conditions.size(), c.conditions) << c.classes;
        EXPECT_EQ(p.constraints(), 1 + c.conditions);
        // The single extra row touches all three variables of each type, and a condition touches
        // three of the valuing type and three of the other. For 684 conditions on 100 types that
        // is 300 + 4104 = 4404 entries.
        EXPECT_EQ(jacobian_entries(p), 3 * p.types() + 6 * c.conditions);
        for (const IncentivePair& k : p.conditions) {
            ASSERT_NE(k.type, k.other);
            if (c.scope != IncentiveScope::neighbours) continue;
            const auto n = static_cast<std::size_t>(c.classes);
            // The indices are unsigned, so the smaller is taken from the larger; a plain a - b
            // would wrap round to a huge number.
            const auto distance = [](std::size_t a, std::size_t b) {
                return a > b ? a - b : b - a;
            };
            // Dividing by n gives the husband's class and the remainder the wife's. With n = 10,
            // types 23 and 34 are (2, 3) and (3, 4), diagonal neighbours; types 29 and 30 have
            // adjacent indices but lie nine wife classes apart.
            EXPECT_LE(distance(k.type / n, k.other / n), 1U);
            EXPECT_LE(distance(k.type % n, k.other % n), 1U);
        }
    }
}

// The upper bound of an income is the largest one the household model still
// accepts: at the bound the hours are at most 0.99, one step above they are not.
TEST(PlanningProblem, IncomeBoundIsTheLastIncomeTheModelAccepts) {
    const Economy economy = economy_with_classes(40);
    for (std::size_t k = 1; k < economy.husband_wage.size(); ++k) {
        for (const double wage : {economy.husband_wage[k], economy.wife_wage[k]}) {
            const double bound = largest_income(wage);
            // Both spouses work at their bound at once, so neither one's hours may tip the couple
            // over.
            EXPECT_NE(bundle_utility(wage, wage, {1.0, bound, bound}), INFEASIBLE) << wage;
            // The next representable double, so the bound has to be exact to the last bit and not
            // merely close.
            const double above = std::nextafter(bound, 1e9);
            // The wife earns nothing here, which leaves the husband's income as the only possible
            // reason for the refusal.
            EXPECT_EQ(bundle_utility(wage, wage, {1.0, above, 0.0}), INFEASIBLE) << wage;
        }
    }
}

// Up to 0.99 hours the continued term is the model's logarithm, to the bit;
// at 0.99 value, slope and curvature meet; beyond it is finite, falling and
// concave, and below the value at 0.99.
TEST(LeisureContinuation, IsTheLogarithmUpTo099AndASmoothFallingExtensionAfter) {
    // MAX_HOURS itself is in the list: the joint belongs to the logarithm's side, and the
    // extension starts at the next double.
    for (const double h : {0.0, 0.3, 0.9, 0.98999, MAX_HOURS}) {
        EXPECT_EQ(leisure_term(h).value, std::log(1.0 - h)) << h;
    }
    const LeisureTerm at = leisure_term(MAX_HOURS);
    const LeisureTerm just_after = leisure_term(std::nextafter(MAX_HOURS, 2.0));
    EXPECT_NEAR(just_after.value, at.value, 1e-12);
    EXPECT_NEAR(just_after.slope, at.slope, 1e-9);
    // The tolerance is relative because the curvature is large at the joint: -1 / 0.01^2 = -10000,
    // which allows a gap of about 1e-5.
    EXPECT_NEAR(just_after.curvature, at.curvature, 1e-9 * std::fabs(at.curvature));
    double previous = at.value;
    double previous_slope = at.slope;
    // From 1.0 on the plain logarithm would give minus infinity or NaN, so these hours can only
    // pass through the extension. They must stay in rising order, since each is compared with the
    // one before.
    for (const double h : {0.995, 1.0, 1.01, 1.5, 1.98, 9.9}) {
        const LeisureTerm t = leisure_term(h);
        EXPECT_TRUE(std::isfinite(t.value)) << h;
        EXPECT_LT(t.value, previous) << h;
        EXPECT_LT(t.slope, previous_slope) << h;  // concave: the slope keeps falling
        EXPECT_LT(t.curvature, 0.0) << h;
        previous = t.value;
        previous_slope = t.slope;
    }
}

// A point of a 3 x 3 economy at which some mimicked bundles ask for more
// than 0.99 hours (type (1, 1) valuing (2, 2)'s incomes), so that both
// branches of the leisure term are differentiated.
std::vector<double> test_point(const PlanningProblem& p) {
    std::vector<double> x(p.variables());
    for (std::size_t t = 0; t < p.types(); ++t) {
        const auto n = static_cast<std::size_t>(p.economy.wife_classes());
        const double w1 = p.economy.husband_wage[t / n + 1];
        const double w2 = p.economy.wife_wage[t % n + 1];
        // Consumption runs from 0.2 to 0.6 over the nine types, positive and different for each.
        x[3 * t] = 0.2 + 0.05 * static_cast<double>(t);
        // Incomes are set through hours at the type's own wage: 0.5 to 0.7 for husbands, 0.6 to
        // 0.84 for wives. Own bundles therefore stay on the logarithm, and only a mimicked bundle
        // can pass 0.99.
        x[3 * t + 1] = (0.5 + 0.05 * static_cast<double>(t % 5)) * w1;
        x[3 * t + 2] = (0.6 + 0.04 * static_cast<double>(t % 7)) * w2;
    }
    return x;
}

// Takes x by value, so the caller's point stays unmoved between calls. The symmetric step cancels
// the second-order term, leaving an error that shrinks with the square of the step.
double central_difference(const std::function<double(const std::vector<double>&)>& f,
                          std::vector<double> x, std::size_t v, double step) {
    const double x0 = x[v];
    x[v] = x0 + step;
    const double up = f(x);
    x[v] = x0 - step;
    const double down = f(x);
    return (up - down) / (2.0 * step);
}

// The economies whose derivatives are checked: every family, with masses,
// welfare weights and a concave transform (which adds the blocks).
struct DerivativeCase {
    // Printed with a failed expectation, to tell which economy broke.
    const char* name;
    Economy economy;
};

std::vector<DerivativeCase> derivative_cases() {
    std::vector<DerivativeCase> cases;
    cases.push_back({"built-in", economy_with_classes(3)});
    Economy weighted = economy_with_classes(3);
    weighted.preferences.husband.leisure_weight = 0.6;
    weighted.preferences.wife.leisure_weight = 1.8;
    // One entry per type in type order, nine for 3 x 3; the fifth, 3.0, belongs to the middle type
    // (2, 2).
    weighted.mass = {2.0, 1.0, 0.5, 1.0, 3.0, 1.0, 0.5, 1.0, 2.0};
    weighted.planner.weights = {1.0, 1.5, 2.0, 0.5, 1.0, 1.0, 1.0, 0.7, 1.2};
    cases.push_back({"log, leisure weights, masses, welfare weights", weighted});
    Economy averse = weighted;
    // Everything else is inherited from the weighted case, so the transform is tested together
    // with masses and welfare weights.
    averse.planner.aversion = 1.3;
    cases.push_back({"log, aversion 1.3", averse});
    Economy elastic = economy_with_classes(3);
    elastic.preferences.family = PreferenceFamily::elastic;
    // The spouses get different parameters, so derivatives that mixed up husband and wife would
    // not agree by symmetry.
    elastic.preferences.husband = {1.0, 0.3, 1.2};
    elastic.preferences.wife = {1.0, 0.8, 0.7};
    cases.push_back({"elastic", elastic});
    Economy elastic_averse = elastic;
    elastic_averse.mass = weighted.mass;
    elastic_averse.planner.aversion = 2.0;
    cases.push_back({"elastic, masses, aversion 2", elastic_averse});
    return cases;
}

TEST(PlanningProblem, DerivativesMatchFiniteDifferencesForEveryFamily) {
    for (const DerivativeCase& c : derivative_cases()) {
        for (const IncentiveScope scope : {IncentiveScope::neighbours, IncentiveScope::all_pairs}) {
            const PlanningProblem p = make_planning_problem(c.economy, scope, 0.0, 0.0);
            const std::vector<double> x = test_point(p);
            const std::size_t rows = p.constraints();
            const std::size_t n = p.variables();

            // The point exercises the continuation.
            int beyond = 0;
            // Counts conditions whose valuing husband would need more than 0.99 hours for the
            // other type's income. Without at least one, the comparisons below could pass while
            // leaving the extension untested.
            for (const IncentivePair& k : p.conditions) {
                const double w1 = p.economy.husband_wage[k.type / 3 + 1];
                if (x[3 * k.other + 1] / w1 > MAX_HOURS) ++beyond;
            }
            EXPECT_GT(beyond, 0);

            std::vector<double> gradient(n);
            welfare_gradient(p, x.data(), gradient.data());
            std::vector<int> row_of(jacobian_entries(p));
            std::vector<int> column_of(jacobian_entries(p));
            std::vector<double> jacobian(jacobian_entries(p));
            jacobian_structure(p, row_of.data(), column_of.data());
            jacobian_values(p, x.data(), jacobian.data());
            // Dense copy of the sparse Jacobian, entries of the same place summed.
            std::vector<double> dense(rows * n, 0.0);
            for (std::size_t e = 0; e < jacobian.size(); ++e) {
                // Adding rather than assigning matters because a sparse format may name the same
                // place more than once.
                dense[static_cast<std::size_t>(row_of[e]) * n +
                      static_cast<std::size_t>(column_of[e])] += jacobian[e];
            }
            // Multipliers for the Hessian, one per row, of both signs.
            std::vector<double> multipliers(rows);
            for (std::size_t r = 0; r < rows; ++r) multipliers[r] = 0.3 + 0.1 * std::sin(double(r));
            // Multiplies the welfare part both in the Hessian call and in lagrangian_slope; the
            // two must use the same number. Being neither 1 nor positive, it exposes a dropped
            // factor or sign.
            const double weight = -1.7;
            // The dense symmetric Hessian from its lower triangle.
            std::vector<int> h_row(hessian_entries(p));
            std::vector<int> h_column(hessian_entries(p));
            std::vector<double> h_values(hessian_entries(p));
            hessian_structure(p, h_row.data(), h_column.data());
            lagrangian_hessian_values(p, x.data(), weight, multipliers.data(), h_values.data());
            EXPECT_EQ(hessian_has_blocks(p), c.economy.planner.aversion != 0.0) << c.name;
            std::vector<double> hessian(n * n, 0.0);
            for (std::size_t e = 0; e < h_values.size(); ++e) {
                const auto r = static_cast<std::size_t>(h_row[e]);
                const auto k = static_cast<std::size_t>(h_column[e]);
                ASSERT_GE(r, k) << "lower triangle only";
                ASSERT_EQ(r / 3, k / 3) << "within one type's block";
                hessian[r * n + k] += h_values[e];
                // Mirrors an off-diagonal entry into the upper triangle. A diagonal entry is its
                // own mirror and would be counted twice.
                if (r != k) hessian[k * n + r] += h_values[e];
            }

            const auto welfare = [&](const std::vector<double>& y) {
                return planning_welfare(p, y.data());
            };
            const auto row = [&](std::size_t r) {
                // r is captured by value because the returned function outlives this call's
                // parameter.
                return [&p, r](const std::vector<double>& y) {
                    std::vector<double> g(p.constraints());
                    constraint_values(p, y.data(), g.data());
                    return g[r];
                };
            };
            // The Lagrangian's gradient in one variable, for the Hessian check.
            const auto lagrangian_slope = [&](std::size_t v) {
                return [&, v](const std::vector<double>& y) {
                    std::vector<double> grad(n);
                    welfare_gradient(p, y.data(), grad.data());
                    std::vector<double> jac(jacobian_entries(p));
                    jacobian_values(p, y.data(), jac.data());
                    // Weighted welfare slope plus column v of the Jacobian times the multipliers.
                    // The structure found at x is reused at the shifted points, as it holds for
                    // every y.
                    double slope = weight * grad[v];
                    for (std::size_t e = 0; e < jac.size(); ++e) {
                        if (static_cast<std::size_t>(column_of[e]) == v)
                            slope += multipliers[static_cast<std::size_t>(row_of[e])] * jac[e];
                    }
                    return slope;
                };
            };
            for (std::size_t v = 0; v < n; ++v) {
                const double step = 1e-6;
                const double slope = central_difference(welfare, x, v, step);
                // The tolerance is absolute for slopes up to 1 and relative beyond: a slope of 100
                // may be off by 1e-4, one of 0.01 by 1e-6.
                EXPECT_NEAR(gradient[v], slope, 1e-6 * std::max(1.0, std::fabs(slope)))
                    << c.name << " variable " << v;
                // Runs over all rows, not just the stored entries, so a dependence missing from
                // the sparse structure shows up as a zero against a nonzero difference.
                for (std::size_t r = 0; r < rows; ++r) {
                    const double expected = central_difference(row(r), x, v, step);
                    EXPECT_NEAR(dense[r * n + v], expected,
                                1e-6 * std::max(1.0, std::fabs(expected)))
                        << c.name << " row " << r << " variable " << v;
                }
                // Every entry of the Hessian's row v, the zeros included.
                for (std::size_t u = 0; u < n; ++u) {
                    // Differences the analytic slope once instead of the values twice. Second
                    // differences with a step of 1e-6 would divide rounding errors by 1e-12 and
                    // drown the result.
                    const double expected = central_difference(lagrangian_slope(v), x, u, step);
                    EXPECT_NEAR(hessian[v * n + u], expected,
                                1e-5 * std::max(1.0, std::fabs(expected)))
                        << c.name << " entry " << v << "," << u;
                }
            }
        }
    }
}

// The Hessian really is diagonal: the Lagrangian's slope in one variable
// does not move when any other variable does.
TEST(PlanningProblem, LagrangianSlopeInOneVariableIgnoresAllOthers) {
    // All pairs couple each type with the eight others in both directions, which gives cross
    // effects the most places to appear.
    const PlanningProblem p =
        make_planning_problem(economy_with_classes(3), IncentiveScope::all_pairs, 0.0, 0.0);
    std::vector<double> x = test_point(p);
    std::vector<int> rows(jacobian_entries(p));
    std::vector<int> columns(jacobian_entries(p));
    jacobian_structure(p, rows.data(), columns.data());
    std::vector<double> multipliers(p.constraints(), 0.5);
    const auto slopes = [&](const std::vector<double>& y) {
        std::vector<double> grad(p.variables());
        welfare_gradient(p, y.data(), grad.data());
        std::vector<double> jac(jacobian_entries(p));
        jacobian_values(p, y.data(), jac.data());
        for (std::size_t e = 0; e < jac.size(); ++e)
            grad[static_cast<std::size_t>(columns[e])] +=
                multipliers[static_cast<std::size_t>(rows[e])] * jac[e];
        return grad;
    };
    const std::vector<double> base = slopes(x);
    for (std::size_t moved = 0; moved < p.variables(); ++moved) {
        std::vector<double> y = x;
        y[moved] += 1e-3;
        const std::vector<double> after = slopes(y);
        for (std::size_t v = 0; v < p.variables(); ++v) {
            // A variable's own slope may well move, through the diagonal of the Hessian.
            if (v == moved) continue;
            // Exact equality is fair here: if the moved variable does not enter a slope, the same
            // operations run on the same numbers and give the same bits.
            EXPECT_EQ(after[v], base[v]) << "moved " << moved << " slope " << v;
        }
    }
}

}  // namespace
}  // namespace coupletax
