// A tax regime evaluated on an economy: the couples' choices under its
// schedule (model/schedule_choice.hpp), the budget, the planner's welfare
// (welfare_of, the optimum's criterion) and, with "balance", the transfer
// that meets the budget.
#pragma once

#include "model/economy.hpp"
#include "model/tax_schedule.hpp"
#include "model/type_grid.hpp"

namespace coupletax {

// The budget's surplus under the schedule: what the allocation raises
// (budget_of) minus the economy's revenue times its total mass.
double schedule_surplus(const Economy& economy, const TaxSchedule& schedule);

// The transfer at which the surplus is zero.  The surplus falls as the
// transfer rises (more is paid out and the couples work less), so secant
// steps from `guess` find it; with tolerance 0 they continue, inside a
// bracket that every step narrows, until the bracket is two adjacent
// doubles (the budget met to rounding), and the end of smaller |surplus| is
// returned; where the surplus jumps there (couples of a type switch between
// two bundles they value equally, so no transfer meets the budget with
// equality) the end with the budget met, a positive surplus.  A positive tolerance stops at
// |surplus| <= tolerance (the optimiser's inner solve).
double schedule_balancing_transfer(const Economy& economy, const TaxSchedule& schedule,
                                   double guess, double tolerance = 0.0);

// The same, with the surplus and the welfare at the transfer found (no
// allocation computed twice).
struct BalancedSchedule {
    double transfer = 0.0;
    double surplus = 0.0;
    double welfare = 0.0;
};
BalancedSchedule balance_schedule(const Economy& economy, TaxSchedule schedule, double guess,
                                  double tolerance = 0.0);

struct RegimeEvaluation {
    TaxSchedule schedule;  // with the transfer used
    TypeGrid allocation;
    double surplus = 0.0;
    double welfare = 0.0;
};

RegimeEvaluation evaluate_schedule(const Economy& economy, const TaxSchedule& schedule);
// With `balance`, the transfer is first set to meet the budget.
RegimeEvaluation evaluate_regime(const Economy& economy, TaxSchedule schedule, bool balance);

}  // namespace coupletax
