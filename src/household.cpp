#include "household.hpp"

#include <cmath>

namespace coupletax {

double household_utility(double c, double h1, double h2) {
    if (h1 > MAX_HOURS || h1 < 0.0 || h2 > MAX_HOURS || h2 < 0.0 || c < MIN_CONSUMPTION) {
        return INFEASIBLE;
    }
    // The two leisure terms first, then consumption: the order fixes the
    // last bit of every utility the search compares.
    return (std::log(1.0 - h1) + std::log(1.0 - h2)) + std::log(c);
}

HoursChoice choose_hours(double a1, double a2, double transfer) {
    // Full income S = a1 + a2 + T.  With log utility an interior optimum
    // spends a third of it on each good, so consumption is S / 3 and each
    // spouse's leisure is S / (3 a).
    const double full_income = (a1 + a2) + transfer;
    double x = 1.0 - full_income / (3.0 * a1);
    double y = 1.0 - full_income / (3.0 * a2);
    if (x < 0.0) {
        // The husband stays home; the wife alone splits a2 + T between
        // consumption and her leisure.
        y = (a2 - transfer) / (2.0 * a2);
        x = 0.0;
    }
    if (y < 0.0) {
        // The wife stays home (or neither works): the husband's one-earner
        // hours, clipped at zero below.
        x = (a1 - transfer) / (2.0 * a1);
        y = 0.0;
    }
    if (x < 0.0) {
        x = 0.0;
    }
    return {x, y};
}

double husband_hours(double a1, double a2, double transfer) {
    return choose_hours(a1, a2, transfer).husband;
}

double wife_hours(double a1, double a2, double transfer) {
    return choose_hours(a1, a2, transfer).wife;
}

}  // namespace coupletax
