#include "sweep/economy_keys.hpp"

#include <array>

namespace coupletax {

namespace {

// The scalars of the economy file, as the economy file's schema names them.
constexpr std::array<EconomyKey, 16> KEYS{{
    {CLASSES_KEY, KeyKind::whole, "classes per spouse"},
    {"wages.husband.count", KeyKind::whole, "husband's wage classes"},
    {"wages.husband.step", KeyKind::real, "husband's wage step"},
    {"wages.wife.count", KeyKind::whole, "wife's wage classes"},
    {"wages.wife.step", KeyKind::real, "wife's wage step"},
    {"population.correlation", KeyKind::real, "correlation of the spouses' wages"},
    {"preferences.husband_leisure_weight", KeyKind::real, "husband's leisure weight"},
    {"preferences.wife_leisure_weight", KeyKind::real, "wife's leisure weight"},
    {"preferences.husband_elasticity", KeyKind::real, "husband's Frisch elasticity"},
    {"preferences.wife_elasticity", KeyKind::real, "wife's Frisch elasticity"},
    {"preferences.husband_disutility", KeyKind::real, "husband's disutility of work"},
    {"preferences.wife_disutility", KeyKind::real, "wife's disutility of work"},
    {"planner.aversion", KeyKind::real, "planner's inequality aversion"},
    {"budget.revenue", KeyKind::real, "revenue required per couple"},
    {"participation.wife_cost_mean", KeyKind::real, "mean of the wife's cost of working"},
    {"participation.wife_cost_scale", KeyKind::real, "scale of the wife's cost of working"},
}};

}  // namespace

const EconomyKey* find_economy_key(std::string_view path) {
    for (const EconomyKey& key : KEYS) {
        if (key.path == path) return &key;
    }
    return nullptr;
}

std::string economy_key_list() {
    std::string list;
    for (const EconomyKey& key : KEYS) {
        if (!list.empty()) list += ", ";
        list += key.path;
    }
    return list;
}

}  // namespace coupletax
