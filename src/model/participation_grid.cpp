/*
 * Sums budget, welfare and working shares over an allocation, derives tax and response measures
 * per type, and searches for the best linear tax. The sums and measures go from bundles to
 * utilities, and from the utility difference to a share through the cost law, so the economy's
 * wife_cost must be set before they are called. The search builds an allocation for each trial of
 * rates and transfer, balances its budget by moving the transfer, and compares welfare across rate
 * pairs. Types are numbered with the wife's class running fastest, an order that the builder and
 * the slot helpers must share.
 */
#include "model/participation_grid.hpp"

#include <cmath>
#include <limits>

#include "model/household.hpp"
#include "model/linear_tax.hpp"
#include "model/preferences.hpp"

namespace coupletax {

namespace {

double revenue_of(const Bundle& b) { return (b.husband_income + b.wife_income) - b.consumption; }

double husband_wage_of(const ParticipationGrid& grid, std::size_t type) {
    // Slots count from 0 while the wage vectors are read from index 1, hence the + 1. With 3 wife
    // classes, type 4 has husband slot 1 and wife slot 1, so both wages are read at index 2.
    return grid.economy.husband_wage[grid.husband_slot(type) + 1];
}

double wife_wage_of(const ParticipationGrid& grid, std::size_t type) {
    return grid.economy.wife_wage[grid.wife_slot(type) + 1];
}

// The husband's hours when his wife does not work: the one-earner choice
// of the log family in closed form (choose_hours' own branch), of the
// elastic family from its consumption equation with no wife's wage.
double idle_hours(const Preferences& preferences, double n1, double transfer) {
    if (preferences.family == PreferenceFamily::log) {
        const double a1 = preferences.husband.leisure_weight;
        // Setting n1 / (n1 x + T) equal to a1 / (1 - x) and solving for x gives this. With a1 = 1,
        // n1 = 2 and T = 0.5 it is 1.5 / 4 = 0.375; a transfer above n1 / a1 makes it negative,
        // and he then works 0 hours.
        const double x = (n1 - a1 * transfer) / ((1.0 + a1) * n1);
        return x < 0.0 ? 0.0 : x;
    }
    // A net wage of 0 gives the wife zero hours and no income in the consumption equation, so the
    // husband's part is the one-earner choice.
    return choose_hours(preferences, n1, 0.0, transfer).husband;
}

}  // namespace

double working_utility(const ParticipationGrid& grid, std::size_t type) {
    return bundle_utility(grid.economy.preferences, husband_wage_of(grid, type),
                          wife_wage_of(grid, type), grid.working[type]);
}

double idle_utility(const ParticipationGrid& grid, std::size_t type) {
    // The wife's wage has no influence here: her income in an idle bundle is 0, so her hours are 0
    // at whatever wage divides it.
    return bundle_utility(grid.economy.preferences, husband_wage_of(grid, type),
                          wife_wage_of(grid, type), grid.idle[grid.husband_slot(type)]);
}

double working_share(const ParticipationGrid& grid, std::size_t type) {
    return participation_terms(*grid.economy.wife_cost,
                               working_utility(grid, type) - idle_utility(grid, type))
        .share;
}

double participation_budget(const ParticipationGrid& grid) {
    double budget = 0.0;
    for (std::size_t t = 0; t < grid.working.size(); ++t) {
        const ParticipationTerms p = participation_terms(
            *grid.economy.wife_cost, working_utility(grid, t) - idle_utility(grid, t));
        // With mass 1, share 0.75 and revenues 0.4 and -0.2, the type adds 0.3 - 0.05 = 0.25. A
        // negative revenue is a net transfer to the couple.
        budget +=
            grid.economy.mass_of(t) * (p.share * revenue_of(grid.working[t]) +
                                       p.non_share * revenue_of(grid.idle[grid.husband_slot(t)]));
    }
    return budget;
}

double participation_welfare(const ParticipationGrid& grid) {
    double welfare = 0.0;
    for (std::size_t t = 0; t < grid.working.size(); ++t) {
        const double term = expected_welfare(*grid.economy.wife_cost, grid.economy.planner.aversion,
                                             working_utility(grid, t), idle_utility(grid, t))
                                .value;
        // The welfare weight enters here but not in the budget, where a couple counts by mass
        // alone.
        welfare += (grid.economy.mass_of(t) * grid.economy.weight_of(t)) * term;
    }
    return welfare;
}

double working_share_overall(const ParticipationGrid& grid) {
    double working = 0.0;
    for (std::size_t t = 0; t < grid.working.size(); ++t) {
        working += grid.economy.mass_of(t) * working_share(grid, t);
    }
    return working / grid.economy.total_mass();
}

double participation_tax_rate(const ParticipationGrid& grid, std::size_t type) {
    const Bundle& w = grid.working[type];
    const Bundle& n = grid.idle[grid.husband_slot(type)];
    // Written as a negation so that a NaN income also ends here.
    if (!(w.wife_income > 0.0)) return std::numeric_limits<double>::quiet_NaN();
    // If she earns 0.5 and the couple's net tax goes from -0.05 to 0.15, the rate is 0.2 / 0.5 =
    // 0.4.
    return (revenue_of(w) - revenue_of(n)) / w.wife_income;
}

double working_wife_wedge(const ParticipationGrid& grid, std::size_t type) {
    const Bundle& b = grid.working[type];
    const double w2 = wife_wage_of(grid, type);
    const HoursTerm term = hours_term(grid.economy.preferences.family,
                                      grid.economy.preferences.wife, b.wife_income / w2);
    // The slope is per hour, so dividing by w2 makes it per unit of income, and multiplying by
    // consumption divides by the marginal utility 1 / c. In the log family with weight 1, hours
    // 0.5, w2 = 2 and c = 0.8, the slope is -2 and the wedge 1 - 0.8 = 0.2.
    return 1.0 + b.consumption * (term.slope / w2);
}

double participation_elasticity(const ParticipationGrid& grid, std::size_t type) {
    const ParticipationTerms p = participation_terms(
        *grid.economy.wife_cost, working_utility(grid, type) - idle_utility(grid, type));
    if (!(p.share > 0.0)) return std::numeric_limits<double>::quiet_NaN();
    const double working = grid.working[type].consumption;
    const double gain = working - grid.idle[grid.husband_slot(type)].consumption;
    // Density 0.4, consumption 0.8 against 0.6 and share 0.5 give 0.5 * 0.2 / 0.5 = 0.2. The sign
    // follows the consumption gain, so it is negative when working lowers consumption.
    return ((p.density / working) * gain) / p.share;
}

ParticipationGrid linear_participation_allocation(const Economy& economy, double husband_rate,
                                                  double wife_rate, double transfer) {
    ParticipationGrid grid;
    grid.economy = economy;
    for (int i = 1; i <= economy.husband_classes(); ++i) {
        const double w1 = economy.husband_wage[static_cast<std::size_t>(i)];
        const double n1 = (1.0 - husband_rate) * w1;
        const HoursChoice alone{idle_hours(economy.preferences, n1, transfer), 0.0};
        // Pushed once per husband class, before the wives' loop, so that it lands in slot i - 1.
        // The bundle is shared by wives of different wages; her hours are 0, and 1.0 merely fills
        // the wage argument.
        grid.idle.push_back(linear_tax_bundle(alone, w1, 1.0, husband_rate, wife_rate, transfer));
        for (int j = 1; j <= economy.wife_classes(); ++j) {
            const double w2 = economy.wife_wage[static_cast<std::size_t>(j)];
            const double n2 = (1.0 - wife_rate) * w2;
            grid.working.push_back(
                linear_tax_bundle(choose_hours(economy.preferences, n1, n2, transfer), w1, w2,
                                  husband_rate, wife_rate, transfer));
        }
    }
    return grid;
}

ParticipationBenchmark linear_participation_benchmark(const Economy& economy) {
    const double required = economy.revenue * economy.total_mass();
    // Each call rebuilds the whole allocation, so this is the costly step of the search. The
    // requirement is scaled by total mass because the budget is a sum over masses, not a mean.
    const auto surplus = [&](double t1, double t2, double transfer) {
        return participation_budget(linear_participation_allocation(economy, t1, t2, transfer)) -
               required;
    };
    ParticipationBenchmark best;
    best.welfare = -std::numeric_limits<double>::infinity();
    for (int hp = MIN_RATE_PERCENT; hp <= MAX_RATE_PERCENT; ++hp) {
        const double t1 = rate_of_percent(hp);
        for (int wp = MIN_RATE_PERCENT; wp <= MAX_RATE_PERCENT; ++wp) {
            const double t2 = rate_of_percent(wp);
            Secant secant;
            // The secant needs two points: the surplus at the first guess is stored before the
            // loop supplies the one at its current transfer.
            secant.previous_surplus = surplus(t1, t2, FIRST_TRANSFER_GUESS);
            while (!secant.done) secant.advance(surplus(t1, t2, secant.current_transfer));
            ParticipationGrid grid =
                linear_participation_allocation(economy, t1, t2, secant.current_transfer);
            const double welfare = participation_welfare(grid);
            // The strict comparison keeps the earlier pair on a tie, and a NaN welfare never
            // replaces the best.
            if (welfare > best.welfare) {
                best = {t1, t2, secant.current_transfer, welfare, std::move(grid)};
            }
        }
    }
    // The chosen rates' transfer to the last bit (the secant stops once the
    // squared surplus is below 0.001), so that the benchmark raises the
    // economy's requirement as the optimum must: bisection with secant
    // steps on the bracket [0, top wages], widened if need be.  The
    // secant's transfer stays where the surplus does not change sign.
    const double t1 = best.husband_rate;
    const double t2 = best.wife_rate;
    double low = 0.0;
    double high = economy.husband_wage.back() + economy.wife_wage.back();
    double surplus_low = surplus(t1, t2, low);
    double surplus_high = surplus(t1, t2, high);
    // A positive surplus at high means the transfer can still grow, so the old high becomes the
    // new low: a surplus still positive at 4 moves the bracket to [4, 8].
    for (int widen = 0; widen < 60 && surplus_high > 0.0; ++widen) {
        low = high;
        surplus_low = surplus_high;
        high *= 2.0;
        surplus_high = surplus(t1, t2, high);
    }
    // The negated form also returns the search's result when either surplus is NaN.
    if (!(surplus_low >= 0.0 && surplus_high <= 0.0)) return best;
    for (int step = 0; step < 200 && surplus_low != 0.0 && surplus_high != 0.0; ++step) {
        double next = low + (high - low) * (surplus_low / (surplus_low - surplus_high));
        const double quarter = 0.25 * (high - low);
        // Only the middle half of the bracket is accepted, so each pass cuts at least about a
        // quarter of it. On [0, 1], surpluses 0.2 and -0.3 give 0.4, which stays; 0.9 and -0.1
        // give 0.9, which is replaced by 0.5.
        if (!(next > low + quarter && next < high - quarter)) next = 0.5 * (low + high);
        // Stops when no double is left strictly between the two ends.
        if (!(next > low && next < high)) break;
        const double s = surplus(t1, t2, next);
        (s >= 0.0 ? low : high) = next;
        (s >= 0.0 ? surplus_low : surplus_high) = s;
    }
    // The end that raises at least the requirement.
    best.transfer = surplus_low == 0.0 || surplus_high != 0.0 ? low : high;
    // The transfer has moved since the search, so allocation and welfare are computed again to
    // agree with it.
    best.allocation = linear_participation_allocation(economy, t1, t2, best.transfer);
    best.welfare = participation_welfare(best.allocation);
    return best;
}

}  // namespace coupletax
