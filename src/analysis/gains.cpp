/*
 * Sorts each type's utility change into one of four counts in a single pass, and keeps the first
 * type met among equal extremes.
 */
#include "analysis/gains.hpp"

#include <cmath>

namespace coupletax {

GainDistribution distribute_gains(const std::vector<TypeFigures>& figures) {
    GainDistribution d;
    for (const TypeFigures& f : figures) {
        const double g = f.utility_gain;
        if (std::isnan(g)) {
            ++d.undefined;
        } else if (g > UNCHANGED_UTILITY) {
            ++d.gainers;
            // Negated so that the first gain passes too: the extreme starts as NaN, and every
            // ordered comparison with NaN is false.
            if (!(g <= d.largest_gain)) {
                d.largest_gain = g;
                d.gain_i = f.husband_class;
                d.gain_j = f.wife_class;
            }
        } else if (g < -UNCHANGED_UTILITY) {
            ++d.losers;
            if (!(g >= d.largest_loss)) {
                d.largest_loss = g;
                d.loss_i = f.husband_class;
                d.loss_j = f.wife_class;
            }
        } else {
            ++d.unchanged;
        }
    }
    return d;
}

}  // namespace coupletax
