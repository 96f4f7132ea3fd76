#include "regime/evaluate.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "model/linear_benchmark.hpp"
#include "model/schedule_choice.hpp"

namespace coupletax {

double schedule_surplus(const Economy& economy, const TaxSchedule& schedule) {
    return budget_of(schedule_allocation(economy, schedule)) -
           economy.revenue * economy.total_mass();
}

BalancedSchedule balance_schedule(const Economy& economy, TaxSchedule schedule, double guess,
                                  double tolerance) {
    // Every point tried, with its welfare: the one returned is among them.
    std::vector<BalancedSchedule> tried;
    const double required = economy.revenue * economy.total_mass();
    const auto surplus = [&](double transfer) {
        schedule.transfer = transfer;
        const TypeGrid grid = schedule_allocation(economy, schedule);
        tried.push_back({transfer, budget_of(grid) - required, welfare_of(grid)});
        return tried.back().surplus;
    };
    const auto result = [&](double transfer) {
        for (const BalancedSchedule& t : tried) {
            if (t.transfer == transfer) return t;
        }
        surplus(transfer);
        return tried.back();
    };
    // The surplus falls by about the total mass per unit of transfer.
    const double mass = economy.total_mass();
    double a = guess;
    double sa = surplus(a);
    if (std::fabs(sa) <= tolerance) return result(a);
    double b = a + sa / mass;
    double sb = surplus(b);
    // Secant steps while they keep shrinking the surplus.
    for (int step = 0; step < 12 && std::fabs(sb) > tolerance; ++step) {
        if (sb == sa) break;
        const double next = b - sb * (b - a) / (sb - sa);
        if (!std::isfinite(next)) break;
        const double sn = surplus(next);
        if (!(std::fabs(sn) < std::fabs(sb))) break;
        a = b;
        sa = sb;
        b = next;
        sb = sn;
    }
    if (std::fabs(sb) <= tolerance && tolerance > 0.0) return result(b);
    if (sb == 0.0) return result(b);
    // A bracket [low, high] with surplus(low) > 0 > surplus(high), widened
    // from the secant's point, then narrowed to adjacent doubles by secant
    // steps kept in its middle half (bisection otherwise).
    double low = b;
    double high = b;
    double s_low = sb;
    double s_high = sb;
    // The secant's own error is about its last step: the bracket starts a
    // few times wider.
    double width = std::max(4.0 * std::fabs(b - a), 1e-15 * (1.0 + std::fabs(b)));
    for (int step = 0; step < 200 && s_low <= 0.0; ++step, width *= 4.0) {
        high = low;
        s_high = s_low;
        low -= width;
        s_low = surplus(low);
    }
    for (int step = 0; step < 200 && s_high >= 0.0; ++step, width *= 4.0) {
        low = high;
        s_low = s_high;
        high += width;
        s_high = surplus(high);
    }
    for (int step = 0; step < 400; ++step) {
        if (s_low == 0.0) return result(low);
        if (s_high == 0.0) return result(high);
        // The secant point inside the bracket, or every third step (and
        // where the secant leaves it) the midpoint, so that a jump of the
        // surplus is closed in as fast as by bisection.
        double next = low + (high - low) * (s_low / (s_low - s_high));
        if (step % 3 == 2 || !(next > low && next < high)) next = 0.5 * (low + high);
        if (!(next > low && next < high)) break;
        const double s = surplus(next);
        if (tolerance > 0.0 && std::fabs(s) <= tolerance) return result(next);
        if (s > 0.0) {
            low = next;
            s_low = s;
        } else {
            high = next;
            s_high = s;
        }
    }
    // Two adjacent transfers.  Where the surplus jumps between them (couples
    // of some type switch between two bundles they value equally), the
    // budget cannot be met with equality: the end where it holds is kept.
    const double rounding = 1e-12 * (1.0 + mass);
    if (std::fabs(s_high) <= rounding && std::fabs(s_low) <= rounding) {
        return result(std::fabs(s_low) <= std::fabs(s_high) ? low : high);
    }
    return result(low);
}

double schedule_balancing_transfer(const Economy& economy, const TaxSchedule& schedule,
                                   double guess, double tolerance) {
    return balance_schedule(economy, schedule, guess, tolerance).transfer;
}

RegimeEvaluation evaluate_schedule(const Economy& economy, const TaxSchedule& schedule) {
    RegimeEvaluation e;
    e.schedule = schedule;
    e.allocation = schedule_allocation(economy, schedule);
    e.surplus = budget_of(e.allocation) - economy.revenue * economy.total_mass();
    e.welfare = welfare_of(e.allocation);
    return e;
}

RegimeEvaluation evaluate_regime(const Economy& economy, TaxSchedule schedule, bool balance) {
    if (balance) {
        schedule.transfer = schedule_balancing_transfer(economy, schedule, schedule.transfer);
    }
    return evaluate_schedule(economy, schedule);
}

}  // namespace coupletax
