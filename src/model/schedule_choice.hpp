// A couple's choice of both spouses' hours under a piecewise-linear tax
// schedule, found exactly: the global maximum of
//     u(c, h1, h2)   with   c = (y1 + y2) - T(y1, y2) + transfer,  y = w h,
// over the model's feasible set (0 <= h <= 0.99, c >= 0.01).
//
// Where marginal rates fall the budget set is not convex, so a local
// first-order condition is not enough.  The choice is split into pieces on
// each of which the budget is linear, c = n1 h1 + n2 h2 + R, and utility is
// strictly concave in the hours (ln c is concave in a linear function, and
// each spouse's term is strictly concave in his or her hours):
//
//   individual: a box of hours for each pair of brackets (the husband's
//               bracket p, the wife's q); a kink is a face of a box;
//   joint:      the square of hours cut by the slab z_{p-1} <= y1 + y2 <= z_p
//               of each bracket, and each threshold's line y1 + y2 = z, the
//               kink, on which c is fixed and the couple only shares the
//               hours between the spouses.
//
// On a box the maximum has each spouse at the lower bound, at the upper
// bound or interior: nine active sets, each with one candidate (the
// family's closed form, or a safeguarded Newton step on the first-order
// condition).  The best feasible candidate of all pieces is the global
// maximum, because the true maximum of each piece is among them.  A kink's
// problem is one-dimensional and concave.
//
// Tie rule: candidates are valued by bundle_utility, as every incentive
// condition values them, in a fixed order (brackets from the bottom, the
// husband's outer; in a box both spouses interior, which ends the box when
// it lies inside, then the corners, then one spouse interior; for the joint
// base each bracket's box before its upper kink); a later candidate
// replaces the best only when strictly better, so of equal utilities the
// first in this order wins.  A box or a kink whose upper bound of utility
// lies below the best so far is skipped (it cannot hold a better one).
#pragma once

#include "model/bundle.hpp"
#include "model/economy.hpp"
#include "model/tax_schedule.hpp"
#include "model/type_grid.hpp"

namespace coupletax {

struct ScheduleChoice {
    double husband_hours = 0.0;
    double wife_hours = 0.0;
    Bundle bundle{0.0, 0.0, 0.0};  // incomes w h, consumption by schedule_consumption
    double utility = 0.0;          // bundle_utility of the bundle; INFEASIBLE if none is feasible
};

// `hint`, when given, is a bundle of the same menu (another type's choice):
// it only lets pieces that cannot beat it be skipped, and is never chosen
// itself, so the choice and its tie rule are the same with or without it.
ScheduleChoice choose_under_schedule(const Preferences& preferences, double husband_wage,
                                     double wife_wage, const TaxSchedule& schedule,
                                     const Bundle* hint = nullptr);

// Every type's choice, in grid order, each hinted by its neighbour's.
TypeGrid schedule_allocation(const Economy& economy, const TaxSchedule& schedule);

}  // namespace coupletax
