// The planning problem as a smooth nonlinear programme: choose every type's
// bundle (consumption and the two incomes) to maximise the sum of the
// couples' utilities, subject to the budget, the household model's feasible
// set and the incentive conditions.
//
//   maximise   W(x) = sum_t m_t w_t Phi(u_t(c_t, y1_t / w1_t, y2_t / w2_t))
//   subject to B(x) = sum_t m_t (y1_t + y2_t - c_t) >= floor + margin
//              g_k(x) = U_t(own bundle) - U_t(bundle of s) >= margin  for each condition k = (t, s)
//              c_t >= 0.01,  0 <= y1_t <= 0.99 w1_t,  0 <= y2_t <= 0.99 w2_t
//
// with the economy's utility u (built in: ln c + ln(1 - h1) + ln(1 - h2)), masses
// m, welfare weights w and the planner's transform Phi (model/economy.hpp).
// Every utility term is a function of a single variable (ln c, or one
// spouse's term of one income at one wage), and the budget is linear, so
// with Phi(u) = u the Hessian of the Lagrangian is diagonal: one entry per
// variable; a concave Phi adds a 3 x 3 block per type.  Each incentive row of
// the Jacobian touches the three variables of the valuing type and the three
// of the mimicked one; the budget row touches all of them.
//
// Variables are laid out type by type in grid order (husband class outer):
// x[3t] = c_t, x[3t + 1] = y1_t, x[3t + 2] = y2_t.
#pragma once

#include <cstddef>
#include <vector>

#include "model/incentives.hpp"
#include "model/type_grid.hpp"

namespace coupletax {

// Type `type` must value its own bundle at least as much as the bundle of
// type `other` (both indices in grid order).
struct IncentivePair {
    std::size_t type;
    std::size_t other;
};

struct PlanningProblem {
    TypeGrid economy;  // classes and wages; its bundles are not read
    IncentiveScope scope = IncentiveScope::neighbours;
    std::vector<IncentivePair> conditions;  // type outer, then other in grid order
    double budget_floor = 0.0;
    // Slack required of every incentive condition and of the budget.  The
    // solver meets its constraints only to within a tolerance; a margin a
    // little above that tolerance makes the point it returns meet the
    // model's own conditions with room to spare (CONSTRAINT_MARGIN, optimum_run.hpp).
    double margin = 0.0;
    // Income variables held at exactly 0: spouses who do not work (no_work.hpp).
    std::vector<std::size_t> no_work;
    // Conditions met without the margin (no_work.hpp): between two types of
    // which neither spouse works, whose bundles can differ in consumption
    // only, so that the two conditions between them hold only with equal
    // bundles and exactly.
    std::vector<bool> without_margin;
    // Types that share one bundle (no_work.hpp): shares_bundle_of[t] is the
    // type whose bundle t takes, t itself for a type of its own, and never a
    // type that takes another's.  The solver then carries one bundle per
    // group, and the conditions within a group, which two equal bundles
    // meet exactly, are left out of the solve.  Empty: every type its own.
    std::vector<std::size_t> shares_bundle_of;
    double margin_of(std::size_t condition) const {
        return condition < without_margin.size() && without_margin[condition] ? 0.0 : margin;
    }

    std::size_t types() const { return economy.bundles.size(); }
    std::size_t variables() const { return 3 * types(); }
    std::size_t constraints() const { return 1 + conditions.size(); }
};

// The incentive conditions of `scope` between the economy's types, by grid
// index: type outer, then other in grid order.
std::vector<IncentivePair> incentive_pairs(const Economy& economy, IncentiveScope scope);

PlanningProblem make_planning_problem(const TypeGrid& economy, IncentiveScope scope,
                                      double budget_floor, double margin);

// The largest income whose hours at `wage`, computed as the household model
// computes them (income / wage), are at most 0.99: the product 0.99 * wage
// can round to an income one unit in the last place above that.
double largest_income(double wage);

// Bounds per variable, in the layout above; no upper bound on consumption
// is given as +infinity.
struct VariableBounds {
    std::vector<double> lower;
    std::vector<double> upper;
};
VariableBounds variable_bounds(const PlanningProblem& problem);

std::vector<double> variables_of(const TypeGrid& allocation);
TypeGrid allocation_of(const PlanningProblem& problem, const double* x);

// The objective W and its gradient.
double planning_welfare(const PlanningProblem& problem, const double* x);
void welfare_gradient(const PlanningProblem& problem, const double* x, double* gradient);

// g[0] = B(x), g[1 + k] = g_k(x), without the floor or the margin.
void constraint_values(const PlanningProblem& problem, const double* x, double* g);

// The Jacobian of the constraints in coordinate form: the budget row first
// (every variable in order), then six entries per incentive row (the valuing
// type's c, y1, y2, then the mimicked type's).
std::size_t jacobian_entries(const PlanningProblem& problem);
void jacobian_structure(const PlanningProblem& problem, int* rows, int* columns);
void jacobian_values(const PlanningProblem& problem, const double* x, double* values);

// The Hessian of  objective_weight * W + sum_r multipliers[r] * g_r, r over
// all constraint rows (row 0, the budget, is linear), as the lower triangle
// in coordinate form: the diagonal first (every variable in order), then,
// where the planner's transform is concave (aversion > 0), the three entries
// below the diagonal of each type's 3 x 3 block (y1 c, y2 c, y2 y1).
bool hessian_has_blocks(const PlanningProblem& problem);
std::size_t hessian_entries(const PlanningProblem& problem);
void hessian_structure(const PlanningProblem& problem, int* rows, int* columns);
void lagrangian_hessian_values(const PlanningProblem& problem, const double* x,
                               double objective_weight, const double* multipliers, double* values);

}  // namespace coupletax
