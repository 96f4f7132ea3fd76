// The incentive conditions: a couple must value its own bundle at least as
// much as the bundle of every other type it could pretend to be.  Which
// types count is the scope: the neighbours (each spouse's class within one
// of the couple's own) or every other type.
#pragma once

#include <vector>

namespace coupletax {

enum class IncentiveScope {
    none,        // the first best: no condition at all
    neighbours,  // each type against the up to eight types within one class of it
    all_pairs,   // each type against every other type
};

// One incentive condition: type (i, j) valuing the bundle of type (p, q).
struct IncentiveCondition {
    int i;
    int j;
    int p;
    int q;
};

// The classes (p, q) whose bundles type (i, j) is held against, a box of
// the grid (the type itself inside it is skipped); empty for `none`.
struct ConditionBox {
    int p_low;
    int p_high;
    int q_low;
    int q_high;
};
ConditionBox condition_box(int husband_classes, int wife_classes, IncentiveScope scope, int i,
                           int j);

// Every condition of the scope, type (i, j) outer in grid order (husband
// class outer), then (p, q) in grid order.
std::vector<IncentiveCondition> incentive_conditions(int husband_classes, int wife_classes,
                                                     IncentiveScope scope);

}  // namespace coupletax
