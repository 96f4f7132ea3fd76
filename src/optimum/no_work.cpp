/*
 * Tells incomes held at zero from real work in a solved point, and makes the bundles of alike
 * types equal. Variables lie three to a type, consumption first and then the two incomes. Groups
 * are trees over the types whose root is the group's smallest type, so pooling copies from a
 * bundle it never overwrites.
 */
#include "optimum/no_work.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace coupletax {

NoWork find_no_work(const PlanningProblem& problem, const PlanningSolution& solution) {
    NoWork found;
    bool any_income = false;
    for (std::size_t t = 0; t < problem.types(); ++t) {
        for (std::size_t spouse = 1; spouse <= 2; ++spouse) {
            const std::size_t v = 3 * t + spouse;
            const double income = solution.x[v];
            // An income of 1e-9 with multiplier 1e-3 is a residue; one of 0.3 with multiplier 1e-8
            // is work.
            if (solution.lower_multipliers[v] > income) {
                found.largest_residue = std::max(found.largest_residue, income);
                found.variables.push_back(v);
            } else if (!any_income || income < found.smallest_income) {
                found.smallest_income = income;
                any_income = true;
            }
        }
    }
    return found;
}

std::vector<std::size_t> alike_groups(const PlanningProblem& problem, const std::vector<double>& x,
                                      double distance) {
    std::vector<std::size_t> first(problem.types());
    std::iota(first.begin(), first.end(), std::size_t{0});
    const auto root = [&](std::size_t t) {
        while (first[t] != t) t = first[t];
        return t;
    };
    const auto close = [&](std::size_t t, std::size_t s) {
        for (std::size_t k = 0; k < 3; ++k) {
            if (std::fabs(x[3 * t + k] - x[3 * s + k]) > distance) return false;
        }
        return true;
    };
    for (std::size_t k = 0; k < problem.conditions.size(); ++k) {
        if (problem.margin_of(k) != 0.0) continue;
        const IncentivePair& c = problem.conditions[k];
        // Closeness is tested per condition, not across a group: at distance 1e-4, types 0, 1, 2
        // in steps of 8e-5 can form one group although its ends are 1.6e-4 apart.
        if (!close(c.type, c.other)) continue;
        const std::size_t a = root(c.type);
        const std::size_t b = root(c.other);
        // Hanging the larger root under the smaller keeps first[t] <= t. Joining 3 with 5 and then
        // 1 with 5 sets first[5] = 3, then first[3] = 1.
        first[std::max(a, b)] = std::min(a, b);
    }
    for (std::size_t t = 0; t < problem.types(); ++t) first[t] = root(t);
    return first;
}

int pool_alike_bundles(const PlanningProblem& problem, std::vector<double>& x) {
    const std::vector<std::size_t> first = alike_groups(problem, x, POOLING_DISTANCE);
    int replaced = 0;
    for (std::size_t t = 0; t < problem.types(); ++t) {
        const std::size_t r = first[t];
        if (r == t) continue;
        for (std::size_t k = 0; k < 3; ++k) x[3 * t + k] = x[3 * r + k];
        ++replaced;
    }
    return replaced;
}

}  // namespace coupletax
