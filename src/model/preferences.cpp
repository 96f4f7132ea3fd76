#include "model/preferences.hpp"

#include <cmath>

#include "model/household.hpp"

namespace coupletax {

HoursTerm hours_term(PreferenceFamily family, const SpousePreferences& spouse, double hours) {
    if (family == PreferenceFamily::log) {
        const double a = spouse.leisure_weight;
        const double leisure = 1.0 - hours;
        return {a * std::log(leisure), -a / leisure, -a / (leisure * leisure)};
    }
    // -psi h^(1+1/e) / (1+1/e): its slope is -psi h^(1/e), its curvature
    // -(psi / e) h^(1/e - 1) (unbounded at h = 0 when e > 1).
    const double psi = spouse.disutility;
    const double power = 1.0 / spouse.elasticity;
    const double marginal = std::pow(hours, power);
    return {-psi * (hours * marginal) / (1.0 + power), -psi * marginal,
            hours > 0.0    ? -(psi * power) * (marginal / hours)
            : power < 1.0  ? -HUGE_VAL
            : power == 1.0 ? -psi
                           : 0.0};
}

double utility(const Preferences& preferences, double c, double h1, double h2) {
    if (h1 > MAX_HOURS || h1 < 0.0 || h2 > MAX_HOURS || h2 < 0.0 || c < MIN_CONSUMPTION) {
        return INFEASIBLE;
    }
    // The two spouses' terms first, then consumption, as household_utility.
    return (hours_term(preferences.family, preferences.husband, h1).value +
            hours_term(preferences.family, preferences.wife, h2).value) +
           std::log(c);
}

double bundle_utility(const Preferences& preferences, double husband_wage, double wife_wage,
                      const Bundle& bundle) {
    return utility(preferences, bundle.consumption, bundle.husband_income / husband_wage,
                   bundle.wife_income / wife_wage);
}

namespace {

// A spouse's hours of the elastic family at consumption c: the first-order
// condition n / c = psi h^(1/e) gives h = (n / (psi c))^e, within the
// model's 0.99.
double elastic_hours(const SpousePreferences& spouse, double net_wage, double c) {
    const double h = std::pow(net_wage / (spouse.disutility * c), spouse.elasticity);
    return h < MAX_HOURS ? h : MAX_HOURS;
}

}  // namespace

HoursChoice choose_hours(const Preferences& preferences, double n1, double n2, double transfer) {
    if (preferences.family == PreferenceFamily::log) {
        return choose_hours(n1, n2, transfer, preferences.husband.leisure_weight,
                            preferences.wife.leisure_weight);
    }
    // Consumption c solves c = n1 h1(c) + n2 h2(c) + T.  The right side falls
    // as c rises (each spouse works less the richer the couple), so the gap
    // c - n1 h1(c) - n2 h2(c) - T rises strictly and has one root.  Newton's
    // steps on it, kept inside a bracket that every evaluation narrows (a
    // step that would leave it bisects the bracket instead), end at the last
    // bit in a handful of steps.  Both spouses always work: the marginal
    // disutility of the first hour is zero.
    const auto gap = [&](double c) {
        return ((c - n1 * elastic_hours(preferences.husband, n1, c)) -
                n2 * elastic_hours(preferences.wife, n2, c)) -
               transfer;
    };
    // d gap / dc = 1 + sum n e h / c over the spouses below the cap.
    const auto gap_slope = [&](double c) {
        double slope = 1.0;
        const SpousePreferences* spouses[] = {&preferences.husband, &preferences.wife};
        const double nets[] = {n1, n2};
        for (int k = 0; k < 2; ++k) {
            const double h = elastic_hours(*spouses[k], nets[k], c);
            if (h < MAX_HOURS) slope += nets[k] * spouses[k]->elasticity * h / c;
        }
        return slope;
    };
    double low = 1e-12;
    double high = (n1 + n2) + (transfer > 0.0 ? transfer : 0.0) + 1.0;
    for (int step = 0; step < 200 && gap(low) > 0.0; ++step) low *= 1e-3;
    // From consumption at half-time work for both.
    double c = 0.5 * (n1 + n2) + transfer;
    if (!(c > low && c < high)) c = 0.5 * (low + high);
    for (int step = 0; step < 200; ++step) {
        const double g = gap(c);
        if (g == 0.0) break;
        (g > 0.0 ? high : low) = c;
        double next = c - g / gap_slope(c);
        if (!(next > low && next < high)) next = 0.5 * (low + high);
        // Converged once a step moves c by a few units in the last place.
        const bool done = std::fabs(next - c) <= 4e-16 * c;
        c = next;
        if (done) break;
    }
    return {elastic_hours(preferences.husband, n1, c), elastic_hours(preferences.wife, n2, c)};
}

}  // namespace coupletax
