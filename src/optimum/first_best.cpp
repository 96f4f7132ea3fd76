/*
 * Solves the budget-only problem by a search over one number, the budget's multiplier: given mu,
 * each type's bundle follows in closed form, and the surplus of those bundles says which way to
 * move mu. One buffer x is overwritten at every trial and holds the bundles of the last mu tried,
 * so the order of calls after the search matters. The bound multipliers are then read off the
 * gradient at the final point.
 */
#include "optimum/first_best.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "model/household.hpp"

namespace coupletax {

namespace {

// One spouse's income at multiplier mu: the root of its first-order
// condition, within the bounds.
double income_at(const Preferences& preferences, const SpousePreferences& spouse, double wage,
                 double weight, double mu, double upper) {
    double income = 0.0;
    if (preferences.family == PreferenceFamily::log) {
        // With wage 1, leisure weight 0.5 and weight 1, mu = 1 gives 0.5, while mu = 0.4 gives 1 -
        // 1.25 = -0.25, which the clamp below turns into no work.
        income = wage - spouse.leisure_weight * weight / mu;
    } else {
        income = std::pow(wage * mu / (spouse.disutility * weight), spouse.elasticity) * wage;
    }
    return std::clamp(income, 0.0, upper);
}

void bundles_at(const PlanningProblem& problem, const VariableBounds& bounds, double mu,
                std::vector<double>& x) {
    const Economy& e = problem.economy;
    const auto m = static_cast<std::size_t>(e.wife_classes());
    for (std::size_t t = 0; t < problem.types(); ++t) {
        const double weight = e.weight_of(t);
        x[3 * t] = std::max(weight / mu, bounds.lower[3 * t]);
        // Type t is husband class t / m and wife class t % m, counted from 0, while the wages are
        // read from index 1: with m = 10, type 23 reads husband_wage[3] and wife_wage[4].
        x[3 * t + 1] = income_at(e.preferences, e.preferences.husband, e.husband_wage[t / m + 1],
                                 weight, mu, bounds.upper[3 * t + 1]);
        x[3 * t + 2] = income_at(e.preferences, e.preferences.wife, e.wife_wage[t % m + 1], weight,
                                 mu, bounds.upper[3 * t + 2]);
    }
}

}  // namespace

std::optional<PlanningSolution> first_best_by_multiplier(const PlanningProblem& problem) {
    // The closed forms need weights that do not depend on utilities, incomes free to move and
    // bundles not tied to one another; a problem with any of these complications goes back to the
    // caller.
    if (!problem.conditions.empty() || problem.economy.planner.aversion != 0.0 ||
        !problem.no_work.empty() || !problem.shares_bundle_of.empty()) {
        return std::nullopt;
    }
    const auto started = std::chrono::steady_clock::now();
    const VariableBounds bounds = variable_bounds(problem);
    const double required = problem.budget_floor + problem.margin;
    std::vector<double> x(problem.variables());
    double g = 0.0;
    const auto surplus = [&](double mu) {
        bundles_at(problem, bounds, mu, x);
        constraint_values(problem, x.data(), &g);
        return g - required;
    };
    // A bracket: the surplus falls short at `low` and is met at `high`.
    double low = 1.0;
    double high = 1.0;
    // Both loops draw on this one count, so a surplus that never changes sign ends the search
    // instead of looping forever.
    int steps = 0;
    while (surplus(low) >= 0.0 && steps++ < 2000) low /= 2.0;
    while (surplus(high) < 0.0 && steps++ < 2000) high *= 2.0;
    // Written as negated comparisons so that a surplus that is not a number also returns nothing.
    if (!(surplus(high) >= 0.0) || !(surplus(low) < 0.0)) return std::nullopt;
    for (;;) {
        const double mid = 0.5 * (low + high);
        // Ends when no double lies strictly between the two, as the midpoint then rounds to one of
        // them. The surplus at high is nonnegative throughout, which is why high is the multiplier
        // kept.
        if (mid <= low || mid >= high) break;
        (surplus(mid) < 0.0 ? low : high) = mid;
    }
    PlanningSolution s;
    s.converged = true;
    s.status = FIRST_BEST_STATUS;
    // Counts the bracket's halvings and doublings, not the bisection.
    s.iterations = steps;
    s.row_multipliers = {high};
    s.constraint_violation = std::max(0.0, -surplus(high));  // leaves x at `high`'s bundles
    s.x = x;
    s.welfare = planning_welfare(problem, x.data());
    // The bound multipliers from the Lagrangian's gradient, dW/dx + mu dB/dx:
    // negative at a lower bound, positive at an upper one, its residual at
    // an interior variable (the first-order conditions to rounding).
    std::vector<double> gradient(problem.variables());
    welfare_gradient(problem, x.data(), gradient.data());
    s.lower_multipliers.assign(problem.variables(), 0.0);
    s.upper_multipliers.assign(problem.variables(), 0.0);
    for (std::size_t v = 0; v < problem.variables(); ++v) {
        const double m = problem.economy.mass_of(v / 3);
        // A unit more of consumption costs the budget the type's mass, a unit more of income adds
        // it.
        const double slope = gradient[v] + high * (v % 3 == 0 ? -m : m);
        // Exact comparison works because clipping stores the bound itself. A slope of -0.02 at an
        // income of 0 becomes a lower multiplier of 0.02.
        if (x[v] == bounds.lower[v] && slope < 0.0) {
            s.lower_multipliers[v] = -slope;
        } else if (x[v] == bounds.upper[v] && slope > 0.0) {
            s.upper_multipliers[v] = slope;
        } else {
            s.dual_infeasibility = std::max(s.dual_infeasibility, std::fabs(slope));
        }
    }
    s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return s;
}

}  // namespace coupletax
