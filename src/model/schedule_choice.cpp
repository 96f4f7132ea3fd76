#include "model/schedule_choice.hpp"

#include <algorithm>
#include <array>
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
        // Utility is strictly concave in the hours: an unconstrained maximum
        // inside the box is the box's, and the other active sets need not
        // be tried.
        double h1 = 0.0;
        double h2 = 0.0;
        if (both_spouses(n1, n2, r, h1, h2) && h1 >= x.low1 && h1 <= x.high1 && h2 >= x.low2 &&
            h2 <= x.high2) {
            consider(h1, h2);
            return;
        }
        consider(x.low1, x.low2);
        consider(x.low1, x.high2);
        consider(x.high1, x.low2);
        consider(x.high1, x.high2);
        for (const double fixed : {x.low2, x.high2}) {
            double husband = 0.0;
            if (one_spouse(prefs_.husband, n1, n2 * fixed + r, x.low1, x.high1, husband)) {
                consider(husband, fixed);
            }
        }
        for (const double fixed : {x.low1, x.high1}) {
            double wife = 0.0;
            if (one_spouse(prefs_.wife, n2, n1 * fixed + r, x.low2, x.high2, wife)) {
                consider(fixed, wife);
            }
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

    // Whether the box may hold a candidate better than the best so far, by
    // an upper bound of utility on it.  ln c lies below each of its
    // tangents, ln c <= -ln(L) - 1 + L c for every L > 0, so utility on the
    // box is at most
    //     -ln(L) - 1 + L R + max (L n1 h1 + v1(h1)) + max (L n2 h2 + v2(h2)),
    // each maximum one spouse's concave problem on an interval, in closed
    // form.  The tangent at the best candidate's consumption (L = 1 / c)
    // makes the bound tight where the box's maximum consumes about as much.
    bool box_can_win(const Box& x, double n1, double n2, double r) const {
        const bool hinted = hint_utility_ > best_.utility;
        const double reference = hinted ? hint_utility_ : best_.utility;
        if (reference == INFEASIBLE) return true;
        const double c = (n1 * x.high1 + n2 * x.high2) + r;
        if (!(c >= MIN_CONSUMPTION)) return false;
        const double slope = 1.0 / (hinted ? hint_consumption_ : best_.bundle.consumption);
        const double bound = ((-std::log(slope) - 1.0) + slope * r) +
                             (spouse_bound(prefs_.husband, slope * n1, x.low1, x.high1) +
                              spouse_bound(prefs_.wife, slope * n2, x.low2, x.high2));
        return bound + 1e-9 * (1.0 + std::fabs(bound)) > reference;
    }

    // A bundle of the menu that the couple could take (another type's
    // choice): it is never chosen itself, but no piece whose bound lies
    // below its utility can hold the maximum.
    void hint(const Bundle& b) {
        if (!(b.husband_income / w1_ <= MAX_HOURS && b.wife_income / w2_ <= MAX_HOURS)) return;
        const Bundle own{schedule_consumption(schedule_, b.husband_income, b.wife_income),
                         b.husband_income, b.wife_income};
        const double u = bundle_utility(prefs_, w1_, w2_, own);
        if (u > hint_utility_) {
            hint_utility_ = u;
            hint_consumption_ = own.consumption;
        }
    }

    // Whether a kink or a joint bracket may win: consumption is at most
    // `most` there and each spouse's term is at most 0 (no work).
    bool consumption_can_win(double most) const {
        const double reference = std::max(best_.utility, hint_utility_);
        if (reference == INFEASIBLE) return true;
        return most >= MIN_CONSUMPTION && std::log(most) + 1e-9 > reference;
    }

    const ScheduleChoice& best() const { return best_; }

private:
    // max over [low, high] of g h + v(h): where g = -v'(h), clamped.
    double spouse_bound(const SpousePreferences& spouse, double g, double low, double high) const {
        double h = 0.0;
        if (prefs_.family == PreferenceFamily::log) {
            h = 1.0 - spouse.leisure_weight / g;  // g = a / (1 - h)
        } else {
            h = std::pow(g / spouse.disutility, spouse.elasticity);  // g = psi h^(1/e)
        }
        h = std::clamp(h, low, high);
        return g * h + hours_term(prefs_.family, spouse, h).value;
    }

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
        // Each spouse's first-order condition n / c = psi h^(1/e) gives
        // h = exp(e (ln(n / psi) - x)) at x = ln c, and x solves
        //     f(x) = exp(x) - n1 h1(x) - n2 h2(x) - R = 0,
        // f rising strictly from -infinity to +infinity (the hours' cap
        // left out: a solution above it is outside every box).  Newton's
        // steps on x, kept inside a bracket that every evaluation narrows.
        const SpousePreferences& s1 = prefs_.husband;
        const SpousePreferences& s2 = prefs_.wife;
        const double l1 = std::log(n1 / s1.disutility);
        const double l2 = std::log(n2 / s2.disutility);
        const auto f = [&](double x) {
            const double a = std::exp(s1.elasticity * (l1 - x));
            const double b = std::exp(s2.elasticity * (l2 - x));
            const double c = std::exp(x);
            return std::array<double, 4>{((c - n1 * a) - n2 * b) - r,
                                         (c + (n1 * s1.elasticity) * a) + (n2 * s2.elasticity) * b,
                                         a, b};
        };
        double low = -HUGE_VAL;
        double high = HUGE_VAL;
        const double start = (n1 + n2) * 0.5 + r;
        double x = std::log(start > 1e-3 ? start : 1e-3);
        for (int step = 0; step < 100; ++step) {
            const auto [g, slope, a, b] = f(x);
            h1 = a;
            h2 = b;
            if (g == 0.0) break;
            (g > 0.0 ? high : low) = x;
            double next = x - g / slope;
            if (!(next > low && next < high)) {
                next = std::isfinite(low) && std::isfinite(high) ? 0.5 * (low + high)
                       : std::isfinite(low)                      ? low + 1.0
                                                                 : high - 1.0;
            }
            const bool done = std::fabs(next - x) <= 1e-15 * std::max(1.0, std::fabs(x));
            x = next;
            if (done) {
                h1 = std::exp(s1.elasticity * (l1 - x));
                h2 = std::exp(s2.elasticity * (l2 - x));
                break;
            }
        }
        return std::isfinite(h1) && std::isfinite(h2);
    }

    const Preferences& prefs_;
    double w1_;
    double w2_;
    const TaxSchedule& schedule_;
    ScheduleChoice best_;
    double hint_utility_ = INFEASIBLE;
    double hint_consumption_ = 1.0;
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
                                     double wife_wage, const TaxSchedule& schedule,
                                     const Bundle* hint) {
    const double w1 = husband_wage;
    const double w2 = wife_wage;
    Chooser chooser(preferences, w1, w2, schedule);
    if (hint != nullptr) chooser.hint(*hint);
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
        const double n1 = (1.0 - t) * w1;
        const double n2 = (1.0 - t) * w2;
        // On the bracket the couple consumes at most what its top income
        // (or the most it can earn) leaves.
        const double top = std::min(brackets.upper(p), most);
        if (chooser.consumption_can_win((1.0 - t) * top + r) &&
            chooser.box_can_win(square, n1, n2, r)) {
            chooser.box(square, n1, n2, r);
        }
        if (p + 1 < brackets.count() && brackets.upper(p) <= most &&
            chooser.consumption_can_win(schedule_consumption(schedule, brackets.upper(p), 0.0))) {
            chooser.kink(brackets.upper(p));
        }
    }
    return chooser.best();
}

TypeGrid schedule_allocation(const Economy& economy, const TaxSchedule& schedule) {
    TypeGrid grid = economy;
    for (int i = 1; i <= grid.husband_classes(); ++i) {
        const double w1 = grid.husband_wage[static_cast<std::size_t>(i)];
        for (int j = 1; j <= grid.wife_classes(); ++j) {
            const double w2 = grid.wife_wage[static_cast<std::size_t>(j)];
            // The neighbouring type's choice, to skip pieces early.
            const Bundle* hint = j > 1   ? &grid.bundle(i, j - 1)
                                 : i > 1 ? &grid.bundle(i - 1, 1)
                                         : nullptr;
            grid.bundle(i, j) =
                choose_under_schedule(grid.preferences, w1, w2, schedule, hint).bundle;
        }
    }
    return grid;
}

}  // namespace coupletax
