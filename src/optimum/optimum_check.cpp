/*
 * Checks a solved point against the model's own verification, with no tolerance for envy, and
 * counts the conditions that rest on the continued leisure term. Both start from the solver's flat
 * array, three variables a type. The verification covers the problem's own scope and also all
 * pairs, whatever that scope is.
 */
#include "optimum/optimum_check.hpp"

#include <vector>

#include "model/household.hpp"

namespace coupletax {

ContinuationCheck check_continuation(const PlanningProblem& problem, const double* x) {
    ContinuationCheck check;
    std::vector<double> g(problem.constraints());
    constraint_values(problem, x, g.data());
    const auto m = static_cast<std::size_t>(problem.economy.wife_classes());
    for (std::size_t k = 0; k < problem.conditions.size(); ++k) {
        const IncentivePair& condition = problem.conditions[k];
        const double w1 = problem.economy.husband_wage[condition.type / m + 1];
        const double w2 = problem.economy.wife_wage[condition.type % m + 1];
        const double* other = x + 3 * condition.other;
        // These are the hours the valuing couple would need at its own wages: an income of 3 at a
        // wage of 2 takes 1.5. One spouse past the limit is enough to count the condition.
        if (other[1] / w1 <= MAX_HOURS && other[2] / w2 <= MAX_HOURS) continue;
        ++check.conditions;
        // Row 0 is the budget, hence 1 + k. A negative value counts as binding too.
        if (g[1 + k] <= BINDING_SLACK) ++check.binding;
    }
    return check;
}

OptimumCheck check_optimum(const PlanningProblem& problem, const double* x) {
    OptimumCheck check;
    const TypeGrid allocation = allocation_of(problem, x);
    VerificationRules rules;
    rules.envy_tolerance = 0.0;
    rules.binding_tolerance = BINDING_SLACK;
    rules.lowest_budget = problem.budget_floor;
    rules.scope = problem.scope == IncentiveScope::all_pairs ? IncentiveScope::all_pairs
                                                             : IncentiveScope::neighbours;
    check.verification = verify_allocation(allocation, rules);
    if (rules.scope == IncentiveScope::all_pairs) {
        check.all_pairs = check.verification;  // the same pass: no need to run it twice
    } else {
        rules.scope = IncentiveScope::all_pairs;
        check.all_pairs = verify_allocation(allocation, rules);
    }
    check.continuation = check_continuation(problem, x);
    return check;
}

}  // namespace coupletax
