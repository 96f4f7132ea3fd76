/*
 * Values a bundle as a sum of one term per variable and returns the exact first and second
 * derivatives with it. bundle_valuation calls spouse_term for each spouse and adds log
 * consumption, so c must be positive.
 */
#include "optimum/bundle_valuation.hpp"

#include <cmath>

#include "optimum/leisure.hpp"

namespace coupletax {

SpouseTerm spouse_term(const Preferences& preferences, const SpousePreferences& spouse,
                       double income, double wage) {
    // The terms are functions of hours, so the chain rule divides the slope by the wage and the
    // curvature by its square: at wage 4 by 4 and by 16.
    const double hours = income / wage;
    if (preferences.family == PreferenceFamily::log) {
        // A weight of 1 is exact: the built-in terms to the bit.
        const double a = spouse.leisure_weight;
        const LeisureTerm t = leisure_term(hours);
        return {a * t.value, a * (t.slope / wage), a * (t.curvature / (wage * wage))};
    }
    const HoursTerm t = hours_term(preferences.family, spouse, hours);
    return {t.value, t.slope / wage, t.curvature / (wage * wage)};
}

Valuation bundle_valuation(const Preferences& preferences, double w1, double w2, double c,
                           double y1, double y2) {
    const SpouseTerm husband = spouse_term(preferences, preferences.husband, y1, w1);
    // Without this case hours would be 0 / 0, a NaN that spreads to the whole value.
    const SpouseTerm wife = y2 == 0.0 && w2 == 0.0
                                ? SpouseTerm{0.0, 0.0, 0.0}
                                : spouse_term(preferences, preferences.wife, y2, w2);
    return {(husband.value + wife.value) + std::log(c),
            {1.0 / c, husband.slope, wife.slope},
            {-1.0 / (c * c), husband.curvature, wife.curvature}};
}

}  // namespace coupletax
