#include "analysis/pooling.hpp"

#include <map>
#include <tuple>

namespace coupletax {

Pooling find_pooling(const std::vector<TypeFigures>& figures) {
    // Keyed by the exact triple; the map keeps the groups in the order in
    // which their first type appears.
    std::map<std::tuple<double, double, double>, std::size_t> group_of;
    std::vector<std::vector<CoupleType>> groups;
    for (const TypeFigures& f : figures) {
        const auto key = std::make_tuple(f.consumption, f.husband_income, f.wife_income);
        const auto [it, fresh] = group_of.emplace(key, groups.size());
        if (fresh) groups.emplace_back();
        groups[it->second].push_back({f.husband_class, f.wife_class});
    }
    Pooling p;
    p.distinct_bundles = static_cast<int>(groups.size());
    for (auto& group : groups) {
        if (group.size() > 1) p.shared.push_back(std::move(group));
    }
    return p;
}

}  // namespace coupletax
