/*
 * Averages the participation grid over the wives of each husband class, scanning all working types
 * once per idle slot. The tax-only function reruns the whole computation and keeps one column.
 */
#include "analysis/participation_classes.hpp"

#include <cmath>

namespace coupletax {

std::vector<ClassParticipation> participation_by_class(const ParticipationGrid& g) {
    const Economy& e = g.economy;
    std::vector<ClassParticipation> classes;
    for (std::size_t i = 0; i < g.idle.size(); ++i) {
        double mass = 0.0;
        double working = 0.0;
        double earning = 0.0;
        double taxed = 0.0;
        double wedged = 0.0;
        for (std::size_t t = 0; t < g.working.size(); ++t) {
            if (g.husband_slot(t) != i) continue;
            const double share = working_share(g, t);
            mass += e.mass_of(t);
            working += e.mass_of(t) * share;
            // Wives below the floor still count in mass and working, so the share covers the whole
            // class while the two rates cover earners only.
            if (g.working[t].wife_income >= EARNING_FLOOR) {
                earning += e.mass_of(t) * share;
                taxed += e.mass_of(t) * share * participation_tax_rate(g, t);
                wedged += e.mass_of(t) * share * working_wife_wedge(g, t);
            }
        }
        // Masses 0.2 and 0.3 with shares 0.5 and 1 give a share of 0.4 / 0.5 = 0.8; tax rates of
        // 0.1 and 0.2 then average to 0.07 / 0.4 = 0.175.
        classes.push_back({working / mass, earning > 0.0 ? taxed / earning : std::nan(""),
                           earning > 0.0 ? wedged / earning : std::nan("")});
    }
    return classes;
}

std::vector<double> working_wives_tax_by_class(const ParticipationGrid& grid) {
    std::vector<double> rates;
    for (const ClassParticipation& c : participation_by_class(grid)) rates.push_back(c.tax_rate);
    return rates;
}

}  // namespace coupletax
