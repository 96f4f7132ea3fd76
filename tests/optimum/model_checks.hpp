// Checks of a solve that do not use the planning problem's own code: the
// model's utility of a type at any bundle of the variables, and slopes by
// finite differences.
#pragma once

#include <functional>
#include <vector>

#include "model/economy.hpp"
#include "model/preferences.hpp"
#include "optimum/planning_problem.hpp"
#include "optimum/solve.hpp"

namespace coupletax::testing {

inline double wage_of(const Economy& g, std::size_t type, std::size_t spouse) {
    const auto m = static_cast<std::size_t>(g.wife_classes());
    return spouse == 1 ? g.husband_wage[type / m + 1] : g.wife_wage[type % m + 1];
}

// The model's utility of type t at the bundle of type s, from the variables.
inline double model_utility(const Economy& g, const std::vector<double>& x, std::size_t t,
                            std::size_t s) {
    return bundle_utility(g.preferences, wage_of(g, t, 1), wage_of(g, t, 2),
                          {x[3 * s], x[3 * s + 1], x[3 * s + 2]});
}

// The slope of f in variable v: a fourth-order central difference inside,
// a second-order one-sided one next to the lower bound (incomes of zero).
inline double slope(const std::function<double(const std::vector<double>&)>& f,
                    std::vector<double> x, std::size_t v, double lower) {
    const double x0 = x[v];
    const auto at = [&](double value) {
        x[v] = value;
        return f(x);
    };
    if (x0 - 2e-4 >= lower) {
        const double h = 1e-4;
        return (at(x0 - 2 * h) - 8 * at(x0 - h) + 8 * at(x0 + h) - at(x0 + 2 * h)) / (12 * h);
    }
    const double h = 1e-6;
    return (-3 * at(x0) + 4 * at(x0 + h) - at(x0 + 2 * h)) / (2 * h);
}

// The Lagrangian's slope in every variable at the solver's point, each term
// from the model by finite differences:
//     dW + mu_B dB + sum_k mu_k dg_k + z_L - z_U
// with the model's welfare W and budget B given as functions of the
// variables.  `conditions_weighed` counts the (condition, variable) pairs
// with a multiplier above 1e-10 that entered.
struct Stationarity {
    std::vector<double> residuals;
    int conditions_weighed = 0;
};

inline Stationarity stationarity(const PlanningProblem& problem, const PlanningSolution& solution,
                                 const std::function<double(const std::vector<double>&)>& welfare,
                                 const std::function<double(const std::vector<double>&)>& budget) {
    const Economy& g = problem.economy;
    const std::vector<double>& x = solution.x;
    const std::vector<double>& mu = solution.row_multipliers;
    const VariableBounds bounds = variable_bounds(problem);
    Stationarity s;
    for (std::size_t v = 0; v < x.size(); ++v) {
        double residual =
            slope(welfare, x, v, bounds.lower[v]) + mu[0] * slope(budget, x, v, bounds.lower[v]);
        for (std::size_t k = 0; k < problem.conditions.size(); ++k) {
            const IncentivePair& c = problem.conditions[k];
            const std::size_t type = v / 3;
            if (mu[1 + k] < 1e-10 || (type != c.type && type != c.other)) continue;
            ++s.conditions_weighed;
            const auto condition = [&](const std::vector<double>& y) {
                return model_utility(g, y, c.type, c.type) - model_utility(g, y, c.type, c.other);
            };
            residual += mu[1 + k] * slope(condition, x, v, bounds.lower[v]);
        }
        s.residuals.push_back(residual + solution.lower_multipliers[v] -
                              solution.upper_multipliers[v]);
    }
    return s;
}

}  // namespace coupletax::testing
