/*
 * Sorts binding conditions by the direction of their temptation, both as totals and as bits per
 * type. A pooled pair is set apart before its direction is looked at, so it never enters the three
 * directional counts.
 */
#include "analysis/binding_map.hpp"

namespace coupletax {

// Compares the other type (p,q) with the own type (i,j). An equal class fits either side: from
// (3,4), type (3,3) is lower, (4,4) higher and (2,5) mixed.
Temptation temptation_of(const IncentiveCondition& c) {
    if (c.p <= c.i && c.q <= c.j) return Temptation::lower;
    if (c.p >= c.i && c.q >= c.j) return Temptation::higher;
    return Temptation::mixed;
}

BindingMap map_binding(const std::vector<BindingCondition>& binding, int husband_classes,
                       int wife_classes) {
    BindingMap map;
    map.classes = husband_classes;
    map.wife_classes = wife_classes;
    map.directions.assign(static_cast<std::size_t>(husband_classes * wife_classes), 0u);
    for (const BindingCondition& c : binding) {
        // Classes count from 1: with 10 wife classes, type (2,3) is entry 10 + 2 = 12.
        unsigned& bits =
            map.directions[static_cast<std::size_t>((c.i - 1) * wife_classes + (c.j - 1))];
        if (c.same_bundle) {
            bits |= POOLED_BIT;
            ++map.pooled;
            continue;
        }
        const Temptation t = temptation_of(c);
        bits |= temptation_bit(t);
        switch (t) {
            case Temptation::lower:
                ++map.lower;
                break;
            case Temptation::higher:
                ++map.higher;
                break;
            case Temptation::mixed:
                ++map.mixed;
                break;
        }
    }
    return map;
}

BindingMap map_binding(const std::vector<BindingCondition>& binding, int classes) {
    return map_binding(binding, classes, classes);
}

}  // namespace coupletax
