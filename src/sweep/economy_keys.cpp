/*
 * Keeps one constant table of the scalars a sweep may vary and answers from it: a search by dotted
 * path, a range check for one value and a joined list of the paths. A caller looks a key up first
 * and then passes the entry to the range check, which reads nothing of it but its range. The
 * entries have static storage, so a pointer to one stays valid for the whole run and is not to be
 * freed.
 */
#include "sweep/economy_keys.hpp"

#include <array>

#include "economy_file/economy_file.hpp"

namespace coupletax {

namespace {

// The scalars of the economy file, as the economy file's schema names them.
constexpr std::array<EconomyKey, 16> KEYS{{
    {CLASSES_KEY, KeyKind::whole, "classes per spouse", KeyRange::grid_classes},
    {"wages.husband.count", KeyKind::whole, "husband's wage classes", KeyRange::class_count},
    {"wages.husband.step", KeyKind::real, "husband's wage step", KeyRange::positive},
    {"wages.wife.count", KeyKind::whole, "wife's wage classes", KeyRange::class_count},
    {"wages.wife.step", KeyKind::real, "wife's wage step", KeyRange::positive},
    {"population.correlation", KeyKind::real, "correlation of the spouses' wages",
     KeyRange::correlation},
    {"preferences.husband_leisure_weight", KeyKind::real, "husband's leisure weight",
     KeyRange::positive},
    {"preferences.wife_leisure_weight", KeyKind::real, "wife's leisure weight", KeyRange::positive},
    {"preferences.husband_elasticity", KeyKind::real, "husband's Frisch elasticity",
     KeyRange::positive},
    {"preferences.wife_elasticity", KeyKind::real, "wife's Frisch elasticity", KeyRange::positive},
    {"preferences.husband_disutility", KeyKind::real, "husband's disutility of work",
     KeyRange::positive},
    {"preferences.wife_disutility", KeyKind::real, "wife's disutility of work", KeyRange::positive},
    {"planner.aversion", KeyKind::real, "planner's inequality aversion", KeyRange::aversion},
    {"budget.revenue", KeyKind::real, "revenue required per couple", KeyRange::any},
    {"participation.wife_cost_mean", KeyKind::real, "mean of the wife's cost of working",
     KeyRange::any},
    {"participation.wife_cost_scale", KeyKind::real, "scale of the wife's cost of working",
     KeyRange::positive},
}};

}  // namespace

// Tests the range alone, not the key's kind: 2.5 passes as a class_count, so wholeness has to be
// tested apart. NaN fails the comparisons and gets a problem text, except under `any`, where no
// comparison is made.
std::string range_problem(const EconomyKey& key, double value) {
    switch (key.range) {
        case KeyRange::any:
            return "";
        case KeyRange::positive:
            return value > 0.0 ? "" : "must be positive";
        case KeyRange::class_count:
            return value >= 1.0 && value <= static_cast<double>(MAX_CLASSES)
                       ? ""
                       : "must be from 1 to " + std::to_string(MAX_CLASSES);
        case KeyRange::grid_classes:
            return value >= 2.0 && value <= 200.0 ? "" : "must be from 2 to 200";
        case KeyRange::correlation:
            // Both ends are excluded: 0.999 passes, 1.0 does not.
            return value > -1.0 && value < 1.0 ? "" : "must lie strictly between -1 and 1";
        case KeyRange::aversion:
            return value >= 0.0 && value <= 50.0 ? "" : "must be from 0 to 50";
    }
    // Reached only by a value outside the enumerators.
    return "";
}

const EconomyKey* find_economy_key(std::string_view path) {
    // The whole path must match exactly: "wages.wife" finds nothing, though two keys begin with
    // it.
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
