// The best regime of a kind: the rates, the thresholds and the transfer
// that maximise the planner's welfare with the budget met, keeping the
// base and the number of brackets (and whatever the regime holds fixed).
//
// The transfer meets the budget at every trial point (an inner secant solve
// from the last point's transfer), so the search is over rates and
// thresholds alone.  Thresholds are searched as their positive increments,
// so they stay ascending.  The welfare of such schedules has several local
// maxima, so the search is a multistart: quasi-random points are screened
// by their welfare, NLopt's BOBYQA (derivative free, bounded, a quadratic
// model) runs from the regime's own point and the best screened ones, on
// threads; the best end is polished by the subplex method, which copes with
// the kinks that couples changing brackets put into welfare, and then
// evaluated again with the budget met to rounding.
#pragma once

#include <vector>

#include "model/economy.hpp"
#include "regime/evaluate.hpp"
#include "regime/regime_file.hpp"

namespace coupletax {

struct OptimiseOptions {
    int starts = 12;           // local searches, the regime's own point first
    int screened = 24;         // quasi-random points screened per other start
    int evaluations = 300;     // per local search
    unsigned seed = 20261219;  // of the quasi-random starts
    int threads = 6;
};

struct OptimisedRegime {
    RegimeEvaluation best;
    std::vector<double> start_welfares;  // each local search's end, in start order
    int evaluations = 0;                 // of welfare, over all searches
    // How many local searches ended within 1e-7 (relative) of the best of
    // them, and what the polish and the final balance added to that best.
    int starts_at_best = 0;
    double polish_gain = 0.0;
};

OptimisedRegime optimise_regime(const Economy& economy, const Regime& regime,
                                const OptimiseOptions& options = {});

// A regime of the base with K brackets for each schedule, from a plain
// start (rates 0.3, thresholds spread over the incomes), to be optimised.
Regime regime_of_kind(const Economy& economy, TaxBase base, int brackets, bool gender_based);

}  // namespace coupletax
