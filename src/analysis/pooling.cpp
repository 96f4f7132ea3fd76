#include "analysis/pooling.hpp"

#include <cmath>
#include <map>
#include <tuple>

namespace coupletax {

bool same_bundle(const Bundle& a, const Bundle& b, double distance) {
    if (distance == 0.0) {
        return a.consumption == b.consumption && a.husband_income == b.husband_income &&
               a.wife_income == b.wife_income;
    }
    return std::fabs(a.consumption - b.consumption) <= distance &&
           std::fabs(a.husband_income - b.husband_income) <= distance &&
           std::fabs(a.wife_income - b.wife_income) <= distance;
}

Pooling find_pooling(const std::vector<TypeFigures>& figures, double distance) {
    std::vector<std::vector<CoupleType>> groups;
    if (distance == 0.0) {
        // Keyed by the exact triple; the map keeps the groups in the order
        // in which their first type appears.
        std::map<std::tuple<double, double, double>, std::size_t> group_of;
        for (const TypeFigures& f : figures) {
            const auto key = std::make_tuple(f.consumption, f.husband_income, f.wife_income);
            const auto [it, fresh] = group_of.emplace(key, groups.size());
            if (fresh) groups.emplace_back();
            groups[it->second].push_back({f.husband_class, f.wife_class});
        }
    } else {
        // Each type joins the first group whose first bundle is within the
        // distance of its own.
        std::vector<Bundle> firsts;
        for (const TypeFigures& f : figures) {
            const Bundle own{f.consumption, f.husband_income, f.wife_income};
            std::size_t g = 0;
            while (g < firsts.size() && !same_bundle(firsts[g], own, distance)) ++g;
            if (g == firsts.size()) {
                firsts.push_back(own);
                groups.emplace_back();
            }
            groups[g].push_back({f.husband_class, f.wife_class});
        }
    }
    Pooling p;
    p.distinct_bundles = static_cast<int>(groups.size());
    for (auto& group : groups) {
        if (group.size() > 1) p.shared.push_back(std::move(group));
    }
    return p;
}

}  // namespace coupletax
