// A couple's preferences and its hours choice under proportional taxes.
//
// Utility is u = ln c + ln(1 - h1) + ln(1 - h2): log consumption plus the log
// of each spouse's leisure, with hours a share of a time endowment of 1.
#pragma once

#include "economy.hpp"

namespace coupletax {

inline constexpr double MIN_CONSUMPTION = 0.01;
inline constexpr double MAX_HOURS = 0.99;

// Utility of consumption c with husband's hours h1 and wife's hours h2, or
// INFEASIBLE outside c >= 0.01, 0 <= h <= 0.99 (the bounds are feasible).
// No logarithm is taken of an infeasible choice.
double household_utility(double c, double h1, double h2);

// The hours that maximise utility under the budget c = a1*h1 + a2*h2 + T with
// net wages a1, a2 > 0 and a lump-sum transfer T.  Both functions compute the
// same pair; each returns its own spouse's share.
struct HoursChoice {
    double husband;
    double wife;
};
HoursChoice choose_hours(double husband_net_wage, double wife_net_wage, double transfer);
double husband_hours(double husband_net_wage, double wife_net_wage, double transfer);
double wife_hours(double husband_net_wage, double wife_net_wage, double transfer);

}  // namespace coupletax
