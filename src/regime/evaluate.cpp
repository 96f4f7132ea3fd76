#include "regime/evaluate.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "model/linear_benchmark.hpp"
#include "model/revenue_requirement.hpp"
#include "model/schedule_choice.hpp"

namespace coupletax {

double schedule_surplus(const Economy& economy, const TaxSchedule& schedule) {
    return budget_of(schedule_allocation(economy, schedule)) - required_revenue(economy);
}

namespace {

// The surplus as a function of the transfer, every point tried kept with
// its welfare (the one returned is among them).
class SurplusCurve {
public:
    SurplusCurve(const Economy& economy, TaxSchedule schedule)
        : economy_(economy), schedule_(std::move(schedule)), required_(required_revenue(economy)) {}

    double operator()(double transfer) {
        schedule_.transfer = transfer;
        const TypeGrid grid = schedule_allocation(economy_, schedule_);
        tried_.push_back({transfer, budget_of(grid) - required_, welfare_of(grid)});
        return tried_.back().surplus;
    }

    BalancedSchedule at(double transfer) {
        for (const BalancedSchedule& t : tried_) {
            if (t.transfer == transfer) return t;
        }
        (*this)(transfer);
        return tried_.back();
    }

private:
    const Economy& economy_;
    TaxSchedule schedule_;
    double required_;
    std::vector<BalancedSchedule> tried_;
};

struct Point {
    double transfer;
    double surplus;
};

// Secant steps from the guess while they keep shrinking the surplus (it
// falls by about the total mass per unit of transfer): the last two points.
std::pair<Point, Point> secant_steps(SurplusCurve& surplus, double guess, double mass,
                                     double tolerance) {
    Point a{guess, surplus(guess)};
    if (std::fabs(a.surplus) <= tolerance) return {a, a};
    const double first = guess + a.surplus / mass;
    Point b{first, surplus(first)};
    for (int step = 0; step < 12 && std::fabs(b.surplus) > tolerance; ++step) {
        if (b.surplus == a.surplus) break;
        const double next =
            b.transfer - b.surplus * (b.transfer - a.transfer) / (b.surplus - a.surplus);
        if (!std::isfinite(next)) break;
        const Point n{next, surplus(next)};
        if (!(std::fabs(n.surplus) < std::fabs(b.surplus))) break;
        a = b;
        b = n;
    }
    return {a, b};
}

// A bracket [low, high] with surplus(low) > 0 > surplus(high), widened from
// `from` by steps that start at `width` and grow fourfold.
std::pair<Point, Point> bracket_around(SurplusCurve& surplus, Point from, double width) {
    Point low = from;
    Point high = from;
    for (int step = 0; step < 200 && low.surplus <= 0.0; ++step, width *= 4.0) {
        high = low;
        low = {low.transfer - width, surplus(low.transfer - width)};
    }
    for (int step = 0; step < 200 && high.surplus >= 0.0; ++step, width *= 4.0) {
        low = high;
        high = {high.transfer + width, surplus(high.transfer + width)};
    }
    return {low, high};
}

}  // namespace

BalancedSchedule balance_schedule(const Economy& economy, TaxSchedule schedule, double guess,
                                  double tolerance) {
    SurplusCurve surplus(economy, std::move(schedule));
    const double mass = economy.total_mass();
    const auto [a, b] = secant_steps(surplus, guess, mass, tolerance);
    if ((std::fabs(b.surplus) <= tolerance && tolerance > 0.0) || b.surplus == 0.0) {
        return surplus.at(b.transfer);
    }
    // The secant's own error is about its last step: the bracket starts a
    // few times wider, and is narrowed to adjacent doubles.
    auto [low, high] = bracket_around(
        surplus, b,
        std::max(4.0 * std::fabs(b.transfer - a.transfer), 1e-15 * (1.0 + std::fabs(b.transfer))));
    for (int step = 0; step < 400; ++step) {
        if (low.surplus == 0.0) return surplus.at(low.transfer);
        if (high.surplus == 0.0) return surplus.at(high.transfer);
        // The secant point inside the bracket, or every third step (and
        // where the secant leaves it) the midpoint, so that a jump of the
        // surplus is closed in as fast as by bisection.
        double next = low.transfer +
                      (high.transfer - low.transfer) * (low.surplus / (low.surplus - high.surplus));
        if (step % 3 == 2 || !(next > low.transfer && next < high.transfer)) {
            next = 0.5 * (low.transfer + high.transfer);
        }
        if (!(next > low.transfer && next < high.transfer)) break;
        const Point p{next, surplus(next)};
        if (tolerance > 0.0 && std::fabs(p.surplus) <= tolerance) return surplus.at(next);
        (p.surplus > 0.0 ? low : high) = p;
    }
    // Two adjacent transfers.  Where the surplus jumps between them (couples
    // of some type switch between two bundles they value equally), the
    // budget cannot be met with equality: the end where it holds is kept.
    const double rounding = 1e-12 * (1.0 + mass);
    if (std::fabs(high.surplus) <= rounding && std::fabs(low.surplus) <= rounding) {
        return surplus.at(std::fabs(low.surplus) <= std::fabs(high.surplus) ? low.transfer
                                                                            : high.transfer);
    }
    return surplus.at(low.transfer);
}

double schedule_balancing_transfer(const Economy& economy, const TaxSchedule& schedule,
                                   double guess, double tolerance) {
    return balance_schedule(economy, schedule, guess, tolerance).transfer;
}

RegimeEvaluation evaluate_schedule(const Economy& economy, const TaxSchedule& schedule) {
    RegimeEvaluation e;
    e.schedule = schedule;
    e.allocation = schedule_allocation(economy, schedule);
    e.surplus = budget_of(e.allocation) - required_revenue(economy);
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
