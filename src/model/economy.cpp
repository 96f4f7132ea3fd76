/*
 * Builds the built-in wage tables for a chosen number of classes and supplies the planner's
 * transform of utility with its two derivatives. Empty mass and weight tables are read as all
 * ones, so an economy fresh from economy_with_classes holds one couple of each type. The criterion
 * test ignores wages, revenue and scope.
 */
#include "model/economy.hpp"

#include <cmath>

#include "model/builtin_economy.hpp"

namespace coupletax {

double Economy::total_mass() const {
    if (mass.empty()) return static_cast<double>(types());
    double total = 0.0;
    for (const double m : mass) total += m;
    return total;
}

bool Economy::has_builtin_criterion() const {
    // An empty table passes, in line with its meaning that every entry is 1.
    const auto all_one = [](const std::vector<double>& values) {
        for (const double v : values) {
            if (v != 1.0) return false;
        }
        return true;
    };
    return preferences.family == PreferenceFamily::log &&
           preferences.husband.leisure_weight == 1.0 && preferences.wife.leisure_weight == 1.0 &&
           all_one(mass) && all_one(planner.weights) && planner.aversion == 0.0;
}

double planner_transform(double aversion, double u) {
    // The general formula would be 0 / 0 here; u is its limit as rho goes to 0.
    if (aversion == 0.0) return u;
    // -expm1(-rho u) / rho is 1 - exp(-rho u) without the cancellation near u = 0.
    return -std::expm1(-aversion * u) / aversion;
}

double planner_slope(double aversion, double u) {
    return aversion == 0.0 ? 1.0 : std::exp(-aversion * u);
}

double planner_curvature(double aversion, double u) {
    return aversion == 0.0 ? 0.0 : -aversion * std::exp(-aversion * u);
}

Economy economy_with_classes(int classes) {
    Economy economy;
    // Ten classes need 11 slots, because slot 0 stays at 0.0 as the spare one.
    const auto slots = static_cast<std::size_t>(classes + 1);
    economy.husband_wage.assign(slots, 0.0);
    economy.wife_wage.assign(slots, 0.0);
    // For 10 classes the units are 0.2 and 0.1 exactly (2.0 / 10 and 1.0 / 10
    // round to the same doubles), so these are the built-in products.
    const double husband_unit = 2.0 / classes;
    const double wife_unit = 1.0 / classes;
    for (int k = 1; k <= classes; ++k) {
        economy.husband_wage[static_cast<std::size_t>(k)] = class_wage(k, husband_unit);
        economy.wife_wage[static_cast<std::size_t>(k)] = class_wage(k, wife_unit);
    }
    // At CLASS_COUNT the default name stays; 20 classes give "builtin-20".
    if (classes != CLASS_COUNT) economy.name = "builtin-" + std::to_string(classes);
    return economy;
}

Economy builtin_economy() { return economy_with_classes(CLASS_COUNT); }

}  // namespace coupletax
