// The built-in household model and its hours choice under proportional taxes.
//
// Utility is u = ln c + ln(1 - h1) + ln(1 - h2): log consumption plus the log
// of each spouse's leisure, with hours a share of a time endowment of 1.  It
// is the log family of model/preferences.hpp with unit weights; the program
// computes with it directly.
#pragma once

#include "model/builtin_economy.hpp"
#include "model/bundle.hpp"

namespace coupletax {

inline constexpr double MIN_CONSUMPTION = 0.01;
inline constexpr double MAX_HOURS = 0.99;

// Utility of consumption c with husband's hours h1 and wife's hours h2, or
// INFEASIBLE outside c >= 0.01, 0 <= h <= 0.99 (the bounds are feasible).
// No logarithm is taken of an infeasible choice.
double household_utility(double c, double h1, double h2);

// Utility that a couple with wages (husband_wage, wife_wage) gets from a
// bundle, its own or another type's: the incomes become hours at the
// valuing couple's own wages, whoever holds the bundle.  This is how every
// incentive condition compares bundles.
double bundle_utility(double husband_wage, double wife_wage, const Bundle& bundle);

// Utility of couple type (i, j) at the bundle that type (p, q) holds.
inline double utility_at(const WageTables& wages, const Allocation& allocation, int i, int j, int p,
                         int q) {
    return bundle_utility(wages.husband_wage[i], wages.wife_wage[j], bundle_of(allocation, p, q));
}

// The hours that maximise utility under the budget c = a1*h1 + a2*h2 + T with
// net wages a1, a2 > 0 and a lump-sum transfer T.  Both functions compute the
// same pair; each returns its own spouse's share.
struct HoursChoice {
    double husband;
    double wife;
};
double husband_hours(double husband_net_wage, double wife_net_wage, double transfer);
double wife_hours(double husband_net_wage, double wife_net_wage, double transfer);

// The log family's hours choice in closed form, with leisure weights a1, a2
// (1 in the built-in economy).  Defined here so that the budget and welfare
// sums, which call it for every type at every step of the linear search, can
// inline it.  With unit weights every product by a weight is exact and the
// formulas are the built-in ones operation for operation.
inline HoursChoice choose_hours(double n1, double n2, double transfer, double a1 = 1.0,
                                double a2 = 1.0) {
    // Full income S = n1 + n2 + T.  An interior optimum spends the share
    // 1 / (1 + a1 + a2) of it on consumption and a / (1 + a1 + a2) on each
    // spouse's leisure, so each spouse's leisure is a S / ((1 + a1 + a2) n).
    const double full_income = (n1 + n2) + transfer;
    const double shares = (1.0 + a1) + a2;
    double x = 1.0 - (a1 * full_income) / (shares * n1);
    double y = 1.0 - (a2 * full_income) / (shares * n2);
    if (x < 0.0) {
        // The husband stays home; the wife alone splits n2 + T between
        // consumption and her leisure.
        y = (n2 - a2 * transfer) / ((1.0 + a2) * n2);
        x = 0.0;
    }
    if (y < 0.0) {
        // The wife stays home (or neither works): the husband's one-earner
        // hours, clipped at zero below.
        x = (n1 - a1 * transfer) / ((1.0 + a1) * n1);
        y = 0.0;
    }
    if (x < 0.0) {
        x = 0.0;
    }
    return {x, y};
}

}  // namespace coupletax
