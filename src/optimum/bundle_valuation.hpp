// A couple's valuation of one bundle (c, y1, y2) with its derivatives in the
// bundle's three variables: value, gradient and the diagonal second
// derivatives (utility is a sum of one term per variable, so there are no
// cross derivatives).  What the planning problem's objective, conditions
// and Hessian are made of, with and without a participation margin.
//
// Own bundles and mimicked bundles alike go through the spouse's term: for
// the log family the leisure term, which is the plain logarithm wherever
// the hours are at most 0.99, i.e. always for an own bundle, and continued
// past them (leisure.hpp); for the elastic family the polynomial itself,
// which is finite, falling and concave at any hours.
#pragma once

#include "model/preferences.hpp"

namespace coupletax {

struct Valuation {
    double value;
    double gradient[3];   // d/dc, d/dy1, d/dy2
    double curvature[3];  // the second derivatives, in the same order
};

// One spouse's term at income y and wage w, with its derivatives in y.
struct SpouseTerm {
    double value;
    double slope;
    double curvature;
};

SpouseTerm spouse_term(const Preferences& preferences, const SpousePreferences& spouse,
                       double income, double wage);

// The valuation by a couple of wages (w1, w2) of the bundle (c, y1, y2), in
// the household model's order: the two spouses' terms, then consumption.
// A bundle of a wife who does not work, valued by a couple whose wife's
// wage does not enter (y2 = 0 and w2 = 0), has the wife's term exactly 0
// in both families.
Valuation bundle_valuation(const Preferences& preferences, double w1, double w2, double c,
                           double y1, double y2);

}  // namespace coupletax
