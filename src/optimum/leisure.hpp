// The logarithm of leisure as the planning problem sees it, with its first
// and second derivatives in hours.
//
// A couple's own hours never pass 0.99: that is a bound of the problem,
// and the solver keeps its iterates inside the bounds.  The hours of a
// mimicked bundle are another matter.  They are the other type's income
// over the valuing couple's wage, so a richer type's bundle can ask a
// poorer couple for 1.5 or 1.98 times its time (and up to 9.9 times when
// all pairs are compared), where ln(1 - h) has no value at all.
//
// In the household model a bundle whose hours pass 0.99 for the valuing
// couple is simply out of its reach: its utility is INFEASIBLE, and the
// incentive condition towards it holds whatever the two bundles are.  That
// jump cannot be handed to a Newton-type solver.  Beyond 0.99 the term is
// therefore continued by its second-order Taylor polynomial at 0.99:
//     phi(h) = ln L - d / L - d^2 / (2 L^2),  d = h - 0.99,  L = 1 - 0.99,
// which agrees with ln(1 - h) in value, slope and curvature at 0.99 (so
// the constraint functions are twice continuously differentiable), is
// finite, concave and falling everywhere, and needs no logarithm of
// anything but the constant L.
//
// Which way this errs matters.  A condition reads U_own >= U_mimic, so a
// lower mimic value makes it looser.  Up to 0.99 the continuation is the
// model's own term and the condition is the model's.  Past 0.99 the model
// drops the condition altogether, and no finite value can be as loose as
// that: with the continuation the condition stays in force, only ever
// weaker than the condition at 0.99 hours (phi falls with the hours, by 1
// per 0.01 at the start and quadratically after), so the solver's feasible
// set is the model's minus the allocations that such a condition excludes.
// That band is narrow: every own bundle is worth at least 3 ln 0.01 = -13.8
// and no bundle's consumption can exceed what the whole economy earns
// (ln of it below 10 up to 80 x 80 classes), while phi is below -25 from
// h = 1.045 on, so further out the condition cannot bind.  (Between 0.99
// and 1 the polynomial even lies above ln(1 - h), whose third derivative is
// negative; the logarithm itself would not do either, as it has no value
// from 1 on.)
//
// So the solver's set is never looser than the model's: whatever it
// returns is an allocation the model accepts.  Near a solution at which no
// condition that rests on the continuation binds, the two sets coincide:
// those conditions are slack there and drop out of the first-order
// conditions, and the point is a local optimum of the model's own problem
// too.  Every solve is checked for exactly that afterwards
// (ContinuationCheck in optimum_check.hpp).
#pragma once

#include <cmath>

#include "model/household.hpp"

namespace coupletax {

struct LeisureTerm {
    double value;      // phi(h)
    double slope;      // phi'(h)
    double curvature;  // phi''(h)
};

// ln(1 - h) for h <= 0.99, the Taylor continuation above.  Defined for all
// h <= 0.99 the model allows (never evaluated below 0: incomes have the
// lower bound 0) and for every h above.
inline LeisureTerm leisure_term(double hours) {
    if (hours <= MAX_HOURS) {
        const double leisure = 1.0 - hours;
        return {std::log(leisure), -1.0 / leisure, -1.0 / (leisure * leisure)};
    }
    const double edge = 1.0 - MAX_HOURS;
    const double excess = hours - MAX_HOURS;
    const double inverse = 1.0 / edge;
    return {std::log(edge) - excess * inverse - 0.5 * (excess * excess) * (inverse * inverse),
            -inverse - excess * (inverse * inverse), -(inverse * inverse)};
}

}  // namespace coupletax
