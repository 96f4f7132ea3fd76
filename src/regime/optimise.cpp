/*
 * Searches for the tax schedule of highest welfare by turning the free rates and thresholds into a
 * bounded vector and back. Layout fixes the order of that vector, objective decodes a point,
 * balances its transfer and returns its welfare, and local_search wraps one NLopt run around
 * objective. optimise_regime screens random points, runs local searches from the best of them,
 * polishes the best end and evaluates it again. Threads only read the economy and the Layout; they
 * work through Search objects of their own and write to separate elements of vectors sized
 * beforehand, so nothing is locked.
 */
#include "regime/optimise.hpp"

#include <nlopt.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>

namespace coupletax {

namespace {

// The income range of a base's brackets: the most anyone can earn on it.
double top_income(const Economy& e, const Regime& r, bool wife) {
    // The last wage is taken as the highest, so both wage grids must end with their largest entry.
    const double w1 = e.husband_wage.back();
    const double w2 = e.wife_wage.back();
    switch (r.schedule.base) {
        case TaxBase::individual:
            return r.gender_based ? 0.99 * (wife ? w2 : w1) : 0.99 * w1;
        case TaxBase::joint:
            return 0.99 * (w1 + w2);
        case TaxBase::splitting:
            // Half of the joint value: with top wages 2 and 1 the joint top is 2.97 and this one
            // 1.485.
            return 0.495 * (w1 + w2);
    }
    return 0.99 * w1;
}

// Which numbers of the schedule are searched, and how a point of the search
// becomes a schedule.
class Layout {
public:
    // The regime is kept by reference and must outlive the Layout. The calls to add fix the order
    // of the coordinates: the husband's rates, his threshold increments, then the wife's, without
    // the groups held fixed. point_of and schedule_of must walk the same order, or a rate would be
    // read as an income.
    Layout(const Economy& e, const Regime& r) : regime_(r) {
        add(r.schedule.husband, !r.fixed_husband_rates, !r.fixed_husband_thresholds,
            top_income(e, r, false));
        if (r.gender_based) {
            add(r.schedule.wife, !r.fixed_wife_rates, !r.fixed_wife_thresholds,
                top_income(e, r, true));
        }
    }

    std::size_t size() const { return lower_.size(); }
    bool is_rate(std::size_t d) const { return rate_[d]; }
    const std::vector<double>& lower() const { return lower_; }
    const std::vector<double>& upper() const { return upper_; }

    std::vector<double> point_of(const TaxSchedule& s) const {
        std::vector<double> x;
        encode(s.husband, !regime_.fixed_husband_rates, !regime_.fixed_husband_thresholds, x);
        if (regime_.gender_based) {
            encode(s.wife, !regime_.fixed_wife_rates, !regime_.fixed_wife_thresholds, x);
        }
        // A regime file may hold rates up to 1 while the search stops at 0.95, so a rate of 0.97
        // starts at 0.95. An increment below its lower bound is raised to it in the same way.
        for (std::size_t k = 0; k < x.size(); ++k) x[k] = std::clamp(x[k], lower_[k], upper_[k]);
        return x;
    }

    // Starts from a copy of the regime's schedule, so the base, the fixed groups and the transfer
    // carry over and only the searched numbers are overwritten.
    TaxSchedule schedule_of(const double* x) const {
        TaxSchedule s = regime_.schedule;
        std::size_t at = 0;
        decode(s.husband, !regime_.fixed_husband_rates, !regime_.fixed_husband_thresholds, x, at);
        if (regime_.gender_based) {
            decode(s.wife, !regime_.fixed_wife_rates, !regime_.fixed_wife_thresholds, x, at);
        } else if (s.base == TaxBase::individual) {
            // A shared schedule is searched through the husband's numbers alone; without this copy
            // the wife would keep the regime's starting brackets.
            s.wife = s.husband;
        }
        return s;
    }

private:
    void add(const Brackets& b, bool rates, bool thresholds, double top) {
        if (rates) {
            for (int p = 0; p < b.count(); ++p) {
                lower_.push_back(0.0);
                upper_.push_back(0.95);
                rate_.push_back(true);
            }
        }
        if (thresholds) {
            for (std::size_t k = 0; k < b.thresholds.size(); ++k) {
                // A positive lower bound keeps the thresholds ascending once decode sums the
                // increments. The upper bound holds for each increment, not for the sum: with two
                // thresholds the second can reach twice top.
                lower_.push_back(1e-4 * top);
                upper_.push_back(top);
                rate_.push_back(false);
            }
        }
    }
    // Thresholds 1, 3, 4 are stored as the increments 1, 2, 1, which decode sums back.
    static void encode(const Brackets& b, bool rates, bool thresholds, std::vector<double>& x) {
        if (rates) x.insert(x.end(), b.rates.begin(), b.rates.end());
        if (thresholds) {
            double below = 0.0;
            for (const double z : b.thresholds) {
                x.push_back(z - below);
                below = z;
            }
        }
    }
    // `at` moves past each number read, so successive calls continue where the last one stopped; a
    // fixed group reads nothing and stays as it was.
    static void decode(Brackets& b, bool rates, bool thresholds, const double* x, std::size_t& at) {
        if (rates) {
            for (double& t : b.rates) t = x[at++];
        }
        if (thresholds) {
            double z = 0.0;
            for (double& threshold : b.thresholds) {
                z += x[at++];
                threshold = z;
            }
        }
    }

    const Regime& regime_;
    std::vector<double> lower_;
    std::vector<double> upper_;
    std::vector<bool> rate_;
};

// The state behind one thread's screening or one local search, handed to objective through NLopt's
// void pointer. objective changes it, so two threads must not share one.
struct Search {
    const Economy* economy;
    const Layout* layout;
    double transfer;  // the last point's, the next inner solve's guess
    double tolerance;
    int evaluations = 0;
};

// NLopt's objective type: the gradient is not const in its signature.
double objective(unsigned n, const double* x,
                 double* gradient,  // NOLINT(readability-non-const-parameter)
                 void* data) {
    (void)n;
    (void)gradient;  // derivative-free methods only
    // The dimension is ignored and the point's length comes from the Layout, which is why direct
    // callers can pass 0 for n.
    auto& s = *static_cast<Search*>(data);
    const BalancedSchedule b =
        balance_schedule(*s.economy, s.layout->schedule_of(x), s.transfer, s.tolerance);
    ++s.evaluations;
    // Returning before the transfer is stored keeps a failed point from spoiling the next guess,
    // and turning NaN into the lowest value keeps later comparisons and the sort well defined.
    if (!std::isfinite(b.welfare)) return -HUGE_VAL;
    s.transfer = b.transfer;
    return b.welfare;
}

struct LocalEnd {
    std::vector<double> x;
    double welfare = -HUGE_VAL;
    double transfer = 0.0;
    int evaluations = 0;
};

// Runs one bounded search from x and returns the better of its end and its start. `step` is a
// share of each coordinate's range: 0.1 moves a rate by 0.095 at first, 0.01 by 0.0095.
LocalEnd local_search(const Economy& economy, const Layout& layout, std::vector<double> x,
                      double transfer, int evaluations, double step, nlopt_algorithm algorithm) {
    Search s{&economy, &layout, transfer, 1e-9 * economy.total_mass()};
    LocalEnd end;
    // With every group fixed there is nothing to search, and a single evaluation gives the
    // welfare.
    if (layout.size() == 0) {
        end.welfare = objective(0, x.data(), nullptr, &s);
    } else {
        nlopt_opt opt = nlopt_create(algorithm, static_cast<unsigned>(layout.size()));
        nlopt_set_lower_bounds(opt, layout.lower().data());
        nlopt_set_upper_bounds(opt, layout.upper().data());
        nlopt_set_max_objective(opt, objective, &s);
        nlopt_set_maxeval(opt, evaluations);
        nlopt_set_xtol_rel(opt, 1e-7);
        nlopt_set_ftol_abs(opt, 1e-13);
        std::vector<double> steps(layout.size());
        for (std::size_t k = 0; k < steps.size(); ++k) {
            steps[k] = step * (layout.upper()[k] - layout.lower()[k]);
        }
        nlopt_set_initial_step(opt, steps.data());
        // BOBYQA moves a start that lies within its first step of a bound,
        // so the start itself is kept when nothing it finds is better.
        const std::vector<double> start = x;
        const double at_start = objective(0, x.data(), nullptr, &s);
        const double start_transfer = s.transfer;
        double f = -HUGE_VAL;
        nlopt_optimize(opt, x.data(), &f);
        nlopt_destroy(opt);
        end.welfare = f;
        // Written as a negation so that a NaN f also falls back to the start, as does an f left at
        // -HUGE_VAL by a run that reports no value. The transfer goes back together with the
        // point.
        if (!(f > at_start)) {
            x = start;
            end.welfare = at_start;
            s.transfer = start_transfer;
        }
    }
    end.x = std::move(x);
    // After a successful run this belongs to the last point evaluated, which need not be end.x. It
    // serves only as a guess, since the transfer is balanced again later.
    end.transfer = s.transfer;
    end.evaluations = s.evaluations;
    return end;
}

}  // namespace

OptimisedRegime optimise_regime(const Economy& economy, const Regime& regime,
                                const OptimiseOptions& options) {
    const Layout layout(economy, regime);
    // Quasi-random points screened with one evaluation each; the local
    // searches start from the regime's own point and the best of them.
    const double guess = schedule_balancing_transfer(
        economy, regime.schedule, regime.schedule.transfer, 1e-9 * economy.total_mass());
    // All points are drawn here, before any thread starts, so a seed gives the same points
    // whatever the number of threads.
    std::mt19937 rng(options.seed);
    // The defaults give 24 * 11 = 264 points.
    const int screened = options.screened * std::max(1, options.starts - 1);
    std::vector<std::vector<double>> points;
    for (int k = 0; k < screened; ++k) {
        std::vector<double> x(layout.size());
        for (std::size_t d = 0; d < x.size(); ++d) {
            // Rates from 0 to 0.7, increments over half the range.
            const double span = layout.upper()[d] - layout.lower()[d];
            const double reach = layout.is_rate(d) ? 0.7 : span / 2.0;
            x[d] = layout.lower()[d] + std::uniform_real_distribution<double>(0.0, reach)(rng);
        }
        points.push_back(std::move(x));
    }
    std::vector<double> screen(points.size(), -HUGE_VAL);
    int screen_evaluations = 0;
    {
        const int threads = std::max(1, options.threads);
        std::vector<std::thread> pool;
        pool.reserve(static_cast<std::size_t>(threads));
        std::vector<int> counts(static_cast<std::size_t>(threads), 0);
        for (int t = 0; t < threads; ++t) {
            pool.emplace_back([&, t] {
                Search s{&economy, &layout, guess, 1e-9 * economy.total_mass()};
                // Threads take points in strides: with 6 threads, thread 1 screens points 1, 7, 13
                // and so on.
                for (std::size_t k = static_cast<std::size_t>(t); k < points.size();
                     k += static_cast<std::size_t>(threads)) {
                    screen[k] = objective(0, points[k].data(), nullptr, &s);
                    // Resetting the guess makes each point's welfare independent of the points its
                    // thread screened before it, and so of the thread count.
                    s.transfer = guess;
                }
                counts[static_cast<std::size_t>(t)] = s.evaluations;
            });
        }
        for (std::thread& th : pool) th.join();
        for (const int c : counts) screen_evaluations += c;
    }
    std::vector<std::size_t> order(points.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    // Equal welfares keep the order in which they were drawn, and failed points, at -HUGE_VAL,
    // come last.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return screen[a] > screen[b]; });
    // The regime's own point comes first whatever its welfare, so the screened points compete only
    // for the remaining options.starts - 1 places.
    std::vector<std::vector<double>> starts{layout.point_of(regime.schedule)};
    for (std::size_t k = 0;
         k < order.size() && starts.size() < static_cast<std::size_t>(options.starts); ++k) {
        starts.push_back(points[order[k]]);
    }
    std::vector<LocalEnd> ends(starts.size());
    const int threads =
        std::max(1, std::min<int>(options.threads, static_cast<int>(starts.size())));
    std::vector<std::thread> pool;
    pool.reserve(static_cast<std::size_t>(threads));
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            for (std::size_t k = static_cast<std::size_t>(t); k < starts.size();
                 k += static_cast<std::size_t>(threads)) {
                // Every search begins from the same guess and fills only its own element, so its
                // result doesn't depend on which thread runs it.
                ends[k] = local_search(economy, layout, starts[k], guess, options.evaluations, 0.1,
                                       NLOPT_LN_BOBYQA);
            }
        });
    }
    for (std::thread& th : pool) th.join();

    OptimisedRegime out;
    out.evaluations = screen_evaluations;
    std::size_t best = 0;
    for (std::size_t k = 0; k < ends.size(); ++k) {
        out.start_welfares.push_back(ends[k].welfare);
        out.evaluations += ends[k].evaluations;
        // The strict comparison leaves a tie with the earlier start, and so with the regime's own
        // point at index 0.
        if (ends[k].welfare > ends[best].welfare) best = k;
    }
    // Polish the best end with small steps of the subplex method, which
    // copes with the kinks where couples change brackets.
    const LocalEnd polished = local_search(economy, layout, ends[best].x, ends[best].transfer,
                                           options.evaluations, 0.01, NLOPT_LN_SBPLX);
    out.evaluations += polished.evaluations;
    // The polish begins from another transfer guess, and the inner solve stops within a tolerance,
    // so even its starting point can score slightly differently. Comparing again keeps the better
    // of the two.
    const LocalEnd& winner = polished.welfare > ends[best].welfare ? polished : ends[best];
    TaxSchedule schedule = layout.schedule_of(winner.x.data());
    schedule.transfer = winner.transfer;
    // This balance uses tolerance 0, tighter than the search's 1e-9 of the total mass, so the
    // reported welfare can differ slightly from the winner's.
    out.best = evaluate_regime(economy, schedule, true);
    for (const double w : out.start_welfares) {
        // For a best welfare of -1 the margin is 2e-7. The best end matches itself, so the count
        // is at least one when its welfare is finite.
        if (std::fabs(w - ends[best].welfare) <= 1e-7 * (1.0 + std::fabs(ends[best].welfare))) {
            ++out.starts_at_best;
        }
    }
    out.polish_gain = out.best.welfare - ends[best].welfare;
    return out;
}

Regime regime_of_kind(const Economy& economy, TaxBase base, int brackets, bool gender_based) {
    Regime r;
    r.schedule.base = base;
    // The request for separate schedules counts only for the individual base. It must be settled
    // before plain runs, because top_income reads it.
    r.gender_based = base == TaxBase::individual && gender_based;
    const auto plain = [&](bool wife) {
        Brackets b;
        r.schedule.base = base;
        const double top = top_income(economy, r, wife);
        for (int p = 0; p < brackets; ++p) {
            b.rates.push_back(0.3);
            // With 3 brackets and a top of 4 the thresholds are 1 and 2, and a single bracket has
            // none. Dividing by brackets + 1 keeps the last threshold well below the top.
            if (p + 1 < brackets) b.thresholds.push_back(top * (p + 1) / (brackets + 1));
        }
        return b;
    };
    r.schedule.husband = plain(false);
    r.schedule.wife = base == TaxBase::individual ? plain(true) : Brackets{};
    r.name = std::string(base_name(base)) + (r.gender_based ? " (by gender)" : "") + ", " +
             std::to_string(brackets) + (brackets == 1 ? " bracket" : " brackets");
    return r;
}

}  // namespace coupletax
