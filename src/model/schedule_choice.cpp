#include "model/schedule_choice.hpp"

#include <algorithm>
#include <cmath>

#include "model/household.hpp"
#include "model/preferences.hpp"

namespace coupletax {

namespace {

// The root of a strictly decreasing f on (low, high) with f(low) > 0 >
// f(high): Newton's steps, kept inside a bracket that every evaluation
// narrows (a step that leaves it bisects instead), to the last bits.
template <typename F>
double decreasing_root(const F& f, double low, double high) {
    double x = 0.5 * (low + high);
    for (int step = 0; step < 200; ++step) {
        const auto [g, slope] = f(x);
        if (g == 0.0) return x;
        (g > 0.0 ? low : high) = x;
        double next = x - g / slope;
        if (!(next > low && next < high)) next = 0.5 * (low + high);
        if (!(next > low && next < high)) return x;  // the bracket is two adjacent doubles
        const bool done = std::fabs(next - x) <= 1e-15 * std::max(1.0, std::fabs(x));
        x = next;
        if (done) break;
    }
    return x;
}

struct Box {
    double low1, high1, low2, high2;
};

class Chooser {
public:
    Chooser(const Preferences& preferences, double w1, double w2, const TaxSchedule& schedule)
        : prefs_(preferences), w1_(w1), w2_(w2), schedule_(schedule) {
        best_.utility = INFEASIBLE;
    }

    // The candidate with these incomes, kept when strictly better.
    void consider_incomes(double y1, double y2) {
        // Hours of exactly 0.99 times the wage must read back as at most 0.99.
        while (y1 / w1_ > MAX_HOURS) y1 = std::nextafter(y1, 0.0);
        while (y2 / w2_ > MAX_HOURS) y2 = std::nextafter(y2, 0.0);
        if (!(y1 >= 0.0 && y2 >= 0.0)) return;
        const Bundle b{schedule_consumption(schedule_, y1, y2), y1, y2};
        const double u = bundle_utility(prefs_, w1_, w2_, b);
        if (u > best_.utility) {
            best_.bundle = b;
            best_.husband_hours = y1 / w1_;
            best_.wife_hours = y2 / w2_;
            best_.utility = u;
        }
    }
    void consider(double h1, double h2) { consider_incomes(w1_ * h1, w2_ * h2); }

    // The maximum of ln(n1 h1 + n2 h2 + R) + v1(h1) + v2(h2) on the box:
    // the candidate of each of the nine active sets.
    void box(const Box& x, double n1, double n2, double r) {
        consider(x.low1, x.low2);
        consider(x.low1, x.high2);
        consider(x.high1, x.low2);
        consider(x.high1, x.high2);
        for (const double h2 : {x.low2, x.high2}) {
            double h1 = 0.0;
            if (one_spouse(prefs_.husband, n1, n2 * h2 + r, x.low1, x.high1, h1)) consider(h1, h2);
        }
        for (const double h1 : {x.low1, x.high1}) {
            double h2 = 0.0;
            if (one_spouse(prefs_.wife, n2, n1 * h1 + r, x.low2, x.high2, h2)) consider(h1, h2);
        }
        double h1 = 0.0;
        double h2 = 0.0;
        if (both_spouses(n1, n2, r, h1, h2) && h1 >= x.low1 && h1 <= x.high1 && h2 >= x.low2 &&
            h2 <= x.high2) {
            consider(h1, h2);
        }
    }

    // The kink y1 + y2 = total of the joint base: consumption is fixed, so
    // the couple maximises v1(h1) + v2(h2) along the line.
    void kink(double total) {
        const double low = std::max(0.0, (total - MAX_HOURS * w2_) / w1_);
        const double high = std::min(MAX_HOURS, total / w1_);
        if (!(low <= high)) return;
        const double ratio = w1_ / w2_;
        double h1 = 0.0;
        if (prefs_.family == PreferenceFamily::log) {
            // a1 / (1 - h1) = (w1 / w2) a2 / (1 - h2) on the line, clamped.
            const double a1 = prefs_.husband.leisure_weight;
            const double a2 = prefs_.wife.leisure_weight;
            h1 = (a2 * w1_ - a1 * (w2_ - total)) / ((a1 + a2) * w1_);
            h1 = std::clamp(h1, low, high);
        } else {
            const auto f = [&](double h) {
                const double h2 = (total - w1_ * h) / w2_;
                const HoursTerm t1 = hours_term(prefs_.family, prefs_.husband, h);
                const HoursTerm t2 = hours_term(prefs_.family, prefs_.wife, h2);
                return std::pair{t1.slope - ratio * t2.slope,
                                 t1.curvature + (ratio * ratio) * t2.curvature};
            };
            if (f(low).first <= 0.0) {
                h1 = low;
            } else if (f(high).first >= 0.0) {
                h1 = high;
            } else {
                h1 = decreasing_root(f, low, high);
            }
        }
        const double y1 = w1_ * h1;
        consider_incomes(y1, std::max(0.0, total - y1));
    }

    // An upper bound of utility on the box, to skip a box that cannot win.
    bool box_can_win(const Box& x, double n1, double n2, double r) const {
        if (best_.utility == INFEASIBLE) return true;
        const double c = (n1 * x.high1 + n2 * x.high2) + r;
        if (!(c >= MIN_CONSUMPTION)) return false;
        const double bound = (hours_term(prefs_.family, prefs_.husband, x.low1).value +
                              hours_term(prefs_.family, prefs_.wife, x.low2).value) +
                             std::log(c);
        return bound + 1e-12 * (1.0 + std::fabs(bound)) > best_.utility;
    }

    const ScheduleChoice& best() const { return best_; }

private:
    // The maximum of ln(n h + k) + v(h) on (low, high) when it is interior.
    bool one_spouse(const SpousePreferences& spouse, double n, double k, double low, double high,
                    double& h) const {
        if (!(high > low)) return false;
        if (prefs_.family == PreferenceFamily::log) {
            // n / (n h + k) = a / (1 - h).
            const double a = spouse.leisure_weight;
            h = (n - a * k) / ((1.0 + a) * n);
            return h > low && h < high;
        }
        const auto f = [&](double x) {
            const double c = n * x + k;
            const HoursTerm t = hours_term(prefs_.family, spouse, x);
            return std::pair{n / c + t.slope, -(n * n) / (c * c) + t.curvature};
        };
        // Consumption must stay positive: the condition is +infinity at its pole.
        double from = low;
        if (!(n * from + k > 0.0)) {
            from = -k / n;
            if (!(from < high)) return false;
        } else if (!(f(from).first > 0.0)) {
            return false;
        }
        if (!(f(high).first < 0.0)) return false;
        h = decreasing_root(f, from, high);
        return h > low && h < high;
    }

    // The unconstrained maximum of ln(n1 h1 + n2 h2 + R) + v1 + v2.
    bool both_spouses(double n1, double n2, double r, double& h1, double& h2) const {
        if (prefs_.family == PreferenceFamily::log) {
            const double a1 = prefs_.husband.leisure_weight;
            const double a2 = prefs_.wife.leisure_weight;
            const double full_income = (n1 + n2) + r;
            const double shares = (1.0 + a1) + a2;
            h1 = 1.0 - (a1 * full_income) / (shares * n1);
            h2 = 1.0 - (a2 * full_income) / (shares * n2);
            return true;
        }
        if (r + MAX_HOURS * (n1 + n2) <= 0.0) return false;  // no positive consumption at all
        const HoursChoice hours = choose_hours(prefs_, n1, n2, r);
        h1 = hours.husband;
        h2 = hours.wife;
        return true;
    }

    const Preferences& prefs_;
    double w1_;
    double w2_;
    const TaxSchedule& schedule_;
    ScheduleChoice best_;
};

// Bracket p's hours for a spouse of wage w, within the model's 0.99; false
// when the bracket starts above what the spouse can earn.
bool bracket_hours(const Brackets& brackets, int p, double w, double& low, double& high) {
    low = brackets.lower(p) / w;
    high = std::min(MAX_HOURS, brackets.upper(p) / w);
    return low <= MAX_HOURS;
}

}  // namespace

ScheduleChoice choose_under_schedule(const Preferences& preferences, double husband_wage,
                                     double wife_wage, const TaxSchedule& schedule) {
    const double w1 = husband_wage;
    const double w2 = wife_wage;
    Chooser chooser(preferences, w1, w2, schedule);
    if (schedule.base == TaxBase::individual) {
        for (int p = 0; p < schedule.husband.count(); ++p) {
            Box x{};
            if (!bracket_hours(schedule.husband, p, w1, x.low1, x.high1)) break;
            const double n1 = (1.0 - schedule.husband.rates[static_cast<std::size_t>(p)]) * w1;
            const double r1 = bracket_intercept(schedule.husband, p) + schedule.transfer;
            for (int q = 0; q < schedule.wife.count(); ++q) {
                if (!bracket_hours(schedule.wife, q, w2, x.low2, x.high2)) break;
                const double n2 = (1.0 - schedule.wife.rates[static_cast<std::size_t>(q)]) * w2;
                const double r = r1 + bracket_intercept(schedule.wife, q);
                if (chooser.box_can_win(x, n1, n2, r)) chooser.box(x, n1, n2, r);
            }
        }
        return chooser.best();
    }
    const Brackets brackets = joint_brackets(schedule);
    const double most = MAX_HOURS * w1 + MAX_HOURS * w2;
    const Box square{0.0, MAX_HOURS, 0.0, MAX_HOURS};
    for (int p = 0; p < brackets.count(); ++p) {
        if (brackets.lower(p) > most) break;
        const double t = brackets.rates[static_cast<std::size_t>(p)];
        const double r = bracket_intercept(brackets, p) + schedule.transfer;
        chooser.box(square, (1.0 - t) * w1, (1.0 - t) * w2, r);
        if (p + 1 < brackets.count() && brackets.upper(p) <= most) chooser.kink(brackets.upper(p));
    }
    return chooser.best();
}

TypeGrid schedule_allocation(const Economy& economy, const TaxSchedule& schedule) {
    TypeGrid grid = economy;
    for (int i = 1; i <= grid.husband_classes(); ++i) {
        const double w1 = grid.husband_wage[static_cast<std::size_t>(i)];
        for (int j = 1; j <= grid.wife_classes(); ++j) {
            const double w2 = grid.wife_wage[static_cast<std::size_t>(j)];
            grid.bundle(i, j) = choose_under_schedule(grid.preferences, w1, w2, schedule).bundle;
        }
    }
    return grid;
}

}  // namespace coupletax
