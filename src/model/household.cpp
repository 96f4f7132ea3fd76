#include "model/household.hpp"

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

double bundle_utility(double husband_wage, double wife_wage, const Bundle& bundle) {
    return household_utility(bundle.consumption, bundle.husband_income / husband_wage,
                             bundle.wife_income / wife_wage);
}

double husband_hours(double husband_net_wage, double wife_net_wage, double transfer) {
    return choose_hours(husband_net_wage, wife_net_wage, transfer).husband;
}

double wife_hours(double husband_net_wage, double wife_net_wage, double transfer) {
    return choose_hours(husband_net_wage, wife_net_wage, transfer).wife;
}

}  // namespace coupletax
