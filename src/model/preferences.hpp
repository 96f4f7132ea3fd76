// A couple's preferences over consumption and each spouse's hours, as a
// family with parameters per spouse.  Hours are a share of a time endowment
// of 1; the feasible set is the model's: c >= 0.01, 0 <= h <= 0.99.
//
//   log:      u = ln c + a1 ln(1 - h1) + a2 ln(1 - h2),   a > 0 the leisure weights;
//             the built-in economy has a1 = a2 = 1.
//   elastic:  u = ln c - psi1 h1^(1+1/e1) / (1+1/e1) - psi2 h2^(1+1/e2) / (1+1/e2),
//             e > 0 the spouse's Frisch elasticity of hours, psi > 0 the
//             weight of the disutility of work.
#pragma once

#include "model/bundle.hpp"

namespace coupletax {

enum class PreferenceFamily { log, elastic };

struct SpousePreferences {
    double leisure_weight = 1.0;  // a, log family
    double elasticity = 1.0;      // e, elastic family
    double disutility = 1.0;      // psi, elastic family
};

struct Preferences {
    PreferenceFamily family = PreferenceFamily::log;
    SpousePreferences husband;
    SpousePreferences wife;
};

// One spouse's term of the utility as a function of his or her hours, with
// its first and second derivatives in hours.  Defined for 0 <= h < 1 (log)
// and every h >= 0 (elastic).
struct HoursTerm {
    double value;
    double slope;
    double curvature;
};
HoursTerm hours_term(PreferenceFamily family, const SpousePreferences& spouse, double hours);

// The utility of consumption c with hours h1 and h2, or INFEASIBLE outside
// the feasible set.  For the log family with unit weights it is
// household_utility to the bit: the two spouses' terms first, then ln c.
double utility(const Preferences& preferences, double c, double h1, double h2);

// A couple with wages (w1, w2) valuing a bundle, its own or another type's:
// the incomes become hours at the valuing couple's own wages.
double bundle_utility(const Preferences& preferences, double husband_wage, double wife_wage,
                      const Bundle& bundle);

// The hours that maximise utility under the budget c = n1 h1 + n2 h2 + T with
// net wages n1, n2 > 0 and a lump-sum transfer T.  The log family in closed
// form (choose_hours of the household model, with the weights); the elastic
// family by solving its first-order conditions for consumption.
struct HoursChoice;
HoursChoice choose_hours(const Preferences& preferences, double n1, double n2, double transfer);

}  // namespace coupletax
