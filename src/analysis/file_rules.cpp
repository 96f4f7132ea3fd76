/*
 * Fills in the verification rules for the two kinds of file, one set for rounded numbers and one
 * for exact doubles.
 */
#include "analysis/file_rules.hpp"

#include "analysis/pooling.hpp"

namespace coupletax {

VerificationRules report_rules() {
    VerificationRules rules;
    rules.envy_tolerance = BINDING_TOLERANCE;
    rules.binding_tolerance = BINDING_TOLERANCE;
    // The budget is bounded on both sides here, whereas economy_file_rules sets only a floor: a
    // requirement of 5 gives 5 - 1e-9.
    rules.lowest_budget = -BUDGET_TOLERANCE;
    rules.highest_budget = BUDGET_TOLERANCE;
    return rules;
}

VerificationRules economy_file_rules(const Economy& economy, double budget_floor) {
    VerificationRules rules;
    rules.envy_tolerance = ECONOMY_FILE_TOLERANCE;
    rules.binding_tolerance = ECONOMY_FILE_BINDING;
    rules.lowest_budget = budget_floor - ECONOMY_FILE_TOLERANCE;
    rules.scope = economy.scope;
    rules.same_bundle_distance = POOLING_DISTANCE;
    return rules;
}

}  // namespace coupletax
