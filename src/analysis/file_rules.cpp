#include "analysis/file_rules.hpp"

namespace coupletax {

VerificationRules report_rules() {
    VerificationRules rules;
    rules.envy_tolerance = BINDING_TOLERANCE;
    rules.binding_tolerance = BINDING_TOLERANCE;
    rules.lowest_budget = -BUDGET_TOLERANCE;
    rules.highest_budget = BUDGET_TOLERANCE;
    return rules;
}

}  // namespace coupletax
