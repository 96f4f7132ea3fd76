// The verifier: does an allocation hold up as the outcome of a tax system?
// Every type's own bundle must be feasible, no type may value a neighbour's
// bundle above its own, and the budget must lie within given limits.
//
// It works on an economy of any number of wage classes per spouse, so that
// the same code checks the program's 10 x 10 result, a file read back, and
// the exact optimum of the planning problem on finer grids.  Everything is
// recomputed from the household model; nothing is taken on trust beyond the
// numbers of the bundles themselves.
#pragma once

#include <limits>
#include <string>
#include <vector>

#include "model/incentives.hpp"
#include "model/type_grid.hpp"

namespace coupletax {

struct Violation {
    enum class Kind { infeasible, envy, budget };
    Kind kind;
    int i;  // the type whose condition fails (0 for the budget)
    int j;
    int p;  // the type whose bundle it prefers (envy only)
    int q;
    std::string description;  // one line of UTF-8 text
};

// A binding incentive condition.  `same_bundle`: the two types hold the
// very same bundle (all three numbers equal), so the couple is indifferent
// by construction and the condition says nothing about where the schedule
// presses.
struct BindingCondition : IncentiveCondition {
    bool same_bundle = false;
};

struct VerificationRules {
    // A condition is violated when the other bundle is better by more than
    // this, and binding when the two utilities lie within it of each other.
    double envy_tolerance = 0.0;
    double binding_tolerance = 0.0;
    // Total earnings minus total consumption must lie in [lowest, highest].
    double lowest_budget = 0.0;
    double highest_budget = std::numeric_limits<double>::infinity();
    // Which other types' bundles each type is held against.
    IncentiveScope scope = IncentiveScope::neighbours;
    // Threads for the pass over the types: the husband classes are shared
    // out in blocks and the findings joined in grid order, so the result is
    // the same, field by field, for any number.  0 chooses the hardware's
    // count for a pass of at least PARALLEL_VERIFICATION_CONDITIONS
    // conditions and one thread below.
    unsigned threads = 0;
    // Two bundles are one (a pooled pair) within this in each number
    // (pooling.hpp); 0: exactly equal.
    double same_bundle_distance = 0.0;
};

inline constexpr long long PARALLEL_VERIFICATION_CONDITIONS = 1000000;

struct Verification {
    int feasible_bundles = 0;
    int conditions_checked = 0;  // (type, other type) pairs with a feasible own bundle
    int conditions_violated = 0;
    int conditions_binding = 0;
    // Largest U(other's bundle) - U(own) over the conditions checked; NaN
    // when none was.
    double largest_envy = std::numeric_limits<double>::quiet_NaN();
    double budget = 0.0;  // total earnings minus total consumption (budget_of, mass-weighted)
    // In grid order: infeasible bundles first, then envy, then the budget.
    std::vector<Violation> violations;
    // The binding conditions, in grid order: the couple is (within the
    // binding tolerance) indifferent between its own bundle and the other.
    std::vector<BindingCondition> binding;
    bool verified() const { return violations.empty(); }
};

Verification verify_allocation(const TypeGrid& grid, const VerificationRules& rules);

}  // namespace coupletax
