#include "analysis/binding_map.hpp"

namespace coupletax {

Temptation temptation_of(const IncentiveCondition& c) {
    if (c.p <= c.i && c.q <= c.j) return Temptation::lower;
    if (c.p >= c.i && c.q >= c.j) return Temptation::higher;
    return Temptation::mixed;
}

BindingMap map_binding(const std::vector<IncentiveCondition>& binding, int classes) {
    BindingMap map;
    map.classes = classes;
    map.directions.assign(static_cast<std::size_t>(classes * classes), 0u);
    for (const IncentiveCondition& c : binding) {
        const Temptation t = temptation_of(c);
        map.directions[static_cast<std::size_t>((c.i - 1) * classes + (c.j - 1))] |=
            temptation_bit(t);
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

}  // namespace coupletax
