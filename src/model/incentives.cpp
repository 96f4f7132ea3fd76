/*
 * Lists the bundles each couple type is compared with. condition_box turns the scope into
 * inclusive ranges of classes, and incentive_conditions walks that box for each type, leaving out
 * the type itself.
 */
#include "model/incentives.hpp"

#include <algorithm>

namespace coupletax {

ConditionBox condition_box(int husband_classes, int wife_classes, IncentiveScope scope, int i,
                           int j) {
    switch (scope) {
        case IncentiveScope::none:
            // Each low bound lies above its high bound, so loops over this box run zero times.
            return {1, 0, 1, 0};
        case IncentiveScope::all_pairs:
            return {1, husband_classes, 1, wife_classes};
        case IncentiveScope::neighbours:
            break;
    }
    // Clamping keeps the box on the grid: with 10 classes each, type (1, 1) gets p and q from 1 to
    // 2, hence three conditions.
    return {std::max(1, i - 1), std::min(husband_classes, i + 1), std::max(1, j - 1),
            std::min(wife_classes, j + 1)};
}

std::vector<IncentiveCondition> incentive_conditions(int husband_classes, int wife_classes,
                                                     IncentiveScope scope) {
    std::vector<IncentiveCondition> conditions;
    for (int i = 1; i <= husband_classes; ++i) {
        for (int j = 1; j <= wife_classes; ++j) {
            const ConditionBox box = condition_box(husband_classes, wife_classes, scope, i, j);
            for (int p = box.p_low; p <= box.p_high; ++p) {
                for (int q = box.q_low; q <= box.q_high; ++q) {
                    if (p != i || q != j) conditions.push_back({i, j, p, q});
                }
            }
        }
    }
    return conditions;
}

}  // namespace coupletax
