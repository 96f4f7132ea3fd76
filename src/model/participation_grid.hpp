// An allocation of an economy with a participation margin
// (model/participation.hpp): for every wage type a bundle for a working
// wife, and for every husband class one bundle for a non-working wife.
//
// A couple whose wife does not work values a bundle by its consumption and
// the husband's hours alone (the wife's term at zero hours is 0 in every
// family), so couples with the same husband class and different wives'
// classes value every non-working bundle alike.  Two such couples choose
// among the same non-working bundles with the same preferences: they can
// be given one bundle, and the planner loses nothing by it (of two bundles
// they value alike, both take the one that raises more).  Hence one
// non-working bundle per husband class, its wife income exactly 0.
//
// The share of working couples of type t is F(U_w,t - U_n,t) and the
// per-type sums count each bundle with its share:
//     budget  B = sum_t m_t (F_t R_w,t + (1 - F_t) R_n,t),  R = y1 + y2 - c,
//     welfare W = sum_t m_t w_t E Phi(max(U_w,t - q, U_n,t))
// (expected_welfare, model/participation.hpp): U_n,t + G(U_w,t - U_n,t) for
// the utilitarian planner; an averse planner with the normal law only.
#pragma once

#include <cstddef>
#include <vector>

#include "model/bundle.hpp"
#include "model/economy.hpp"

namespace coupletax {

struct ParticipationGrid {
    Economy economy;              // with wife_cost set
    std::vector<Bundle> working;  // per type in grid order
    std::vector<Bundle> idle;     // per husband class, slot i - 1; wife_income 0

    std::size_t husband_slot(std::size_t type) const {
        return type / static_cast<std::size_t>(economy.wife_classes());
    }
    std::size_t wife_slot(std::size_t type) const {
        return type % static_cast<std::size_t>(economy.wife_classes());
    }
};

// Type t's own valuations of its two bundles (the household model's,
// INFEASIBLE outside its set) and its working share F(U_w - U_n).
double working_utility(const ParticipationGrid& grid, std::size_t type);
double idle_utility(const ParticipationGrid& grid, std::size_t type);
double working_share(const ParticipationGrid& grid, std::size_t type);

// B and W above, types in grid order.
double participation_budget(const ParticipationGrid& grid);
double participation_welfare(const ParticipationGrid& grid);

// The share of all couples whose wife works: sum m_t F_t / sum m_t.
double working_share_overall(const ParticipationGrid& grid);

// The participation tax rate of type t: the share of the wife's earnings
// that goes in taxes and lost transfers when she starts working,
// (T_w - T_n) / y2_w with T = y1 + y2 - c the couple's net tax.  The
// husband's income may differ between the two bundles; his change of tax
// is part of T_w - T_n.  NaN when she earns nothing in the working bundle.
double participation_tax_rate(const ParticipationGrid& grid, std::size_t type);

// The marginal wedge on a working wife's income in type t's working bundle,
// 1 - MRS: 1 + c (d term / d h2) / w2 with the family's hours term, the
// implicit marginal tax rate on her income where she works interior hours.
double working_wife_wedge(const ParticipationGrid& grid, std::size_t type);

// The response of type t's working share to what working pays: the
// elasticity of F with respect to the consumption gain of working,
// Delta c = c_w - c_n, when the working bundle's consumption rises,
//     eta = (dF / dc_w) Delta c / F = f(D) (1 / c_w) Delta c / F
// (both families have ln c in utility).  NaN where no wife works.
double participation_elasticity(const ParticipationGrid& grid, std::size_t type);

// The linear tax with a participation margin: rates on each spouse's
// income and a transfer; each type's working couples choose hours as
// without the margin, its non-working couples the husband's hours alone,
// and the shares follow.  The search is the economy's (all 961 rate pairs,
// the secant on the transfer from 0.1 and 0.05), on these sums; the chosen
// pair's transfer is then balanced to the last bit, so that the benchmark
// raises at least the economy's requirement, revenue x total mass
// (model/revenue_requirement.hpp), which the optimum's budget must raise.
struct ParticipationBenchmark {
    double husband_rate = 0.0;
    double wife_rate = 0.0;
    double transfer = 0.0;
    double welfare = 0.0;
    ParticipationGrid allocation;
};
ParticipationGrid linear_participation_allocation(const Economy& economy, double husband_rate,
                                                  double wife_rate, double transfer);
ParticipationBenchmark linear_participation_benchmark(const Economy& economy);

}  // namespace coupletax
