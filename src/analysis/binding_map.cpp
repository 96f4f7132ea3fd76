#include "analysis/binding_map.hpp"

namespace coupletax {

Temptation temptation_of(const IncentiveCondition& c) {
    if (c.p <= c.i && c.q <= c.j) return Temptation::lower;
    if (c.p >= c.i && c.q >= c.j) return Temptation::higher;
    return Temptation::mixed;
}

TemptationCounts count_temptations(const std::vector<IncentiveCondition>& conditions) {
    TemptationCounts counts;
    for (const IncentiveCondition& c : conditions) {
        switch (temptation_of(c)) {
            case Temptation::lower:
                ++counts.lower;
                break;
            case Temptation::higher:
                ++counts.higher;
                break;
            case Temptation::mixed:
                ++counts.mixed;
                break;
        }
    }
    return counts;
}

BindingMap map_binding(const std::vector<IncentiveCondition>& binding, int classes) {
    BindingMap map;
    map.classes = classes;
    map.directions.assign(static_cast<std::size_t>(classes * classes), 0u);
    for (const IncentiveCondition& c : binding) {
        map.directions[static_cast<std::size_t>((c.i - 1) * classes + (c.j - 1))] |=
            temptation_bit(temptation_of(c));
    }
    const TemptationCounts counts = count_temptations(binding);
    map.lower = counts.lower;
    map.higher = counts.higher;
    map.mixed = counts.mixed;
    return map;
}

}  // namespace coupletax
