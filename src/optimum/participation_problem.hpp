// The planning problem with a participation margin (model/participation_grid.hpp)
// as a smooth nonlinear programme.  Per wage type t a working-wife bundle
// (c, y1, y2) and per husband class i a non-working bundle (c, y1), wife
// income 0; D_t = U_t(working bundle of t) - U_t(non-working bundle of i(t)).
//
//   maximise   W(x) = sum_t m_t w_t E Phi(max(U_w,t - q, U_n,t))   (expected_welfare)
//   subject to B(x) = sum_t m_t (R_n,t + F(D_t) (R_w,t - R_n,t)) >= floor + margin
//              U_t(w_t) - U_t(w_s) >= margin   working pairs (t, s) of the scope
//              U_i(n_i) - U_i(n_k) >= margin   non-working pairs (i, k) of husband classes
//              c >= 0.01, 0 <= y1 <= 0.99 w1, 0 <= y2 <= 0.99 w2
//
// Why these incentive conditions suffice.  A couple of type t with cost q
// takes the best of every bundle offered: the best working bundle less q,
// or the best non-working bundle.  q is the same whichever working bundle
// it takes, so among working bundles it ranks them as U_t does, without
// q: the working conditions make its own the best of them; the
// non-working conditions make its class's own non-working bundle the best
// of those (its wife's wage does not enter a non-working valuation, so they
// are conditions between husband classes).  Its choice between the two
// best is then the participation decision, which the shares F(D_t) count.
// Scope "neighbours": a working bundle is held against the working bundles
// of the up to eight types within one class of each spouse, a non-working
// bundle against those of the husband classes i - 1 and i + 1; "all pairs":
// every other type's, every other class's.
//
// Derivatives.  With e(U_w, U_n) the expected welfare term of a type
// (model/participation.hpp: U_n + G(D) for the utilitarian planner), u and
// v the gradients of U_w and U_n over the five variables (working c, y1, y2;
// non-working c, y1), dD = u - v and r that of R_w - R_n (-1, 1, 1; 1, -1),
// per type:
//   grad W_t = f_t (e_w u + e_n v)
//   hess W_t = f_t (e_ww u u' + e_nn v v' + e_wn (u v' + v u') + diag(e_w U_w'' ; e_n U_n''))
//   grad B_t = m_t (grad R_n + f Delta dD + F r),   Delta = R_w - R_n
//   hess B_t = m_t (f' Delta dD dD' + f Delta diag(U_w'' ; -U_n'') + f (dD r' + r dD'))
// (for the utilitarian planner e_w = F, e_n = 1 - F, e_ww = e_nn = -e_wn = f),
// so the Hessian of the Lagrangian is a dense 5 x 5 block per type (the
// non-working 2 x 2 part summed over the husband class's types).
//
// Variables: x[3t .. 3t + 2] the working bundle of type t (grid order),
// then x[3T + 2(i - 1)], x[3T + 2(i - 1) + 1] the non-working bundle of class i.
#pragma once

#include <cstddef>
#include <vector>

#include "model/participation_grid.hpp"
#include "optimum/planning_problem.hpp"

namespace coupletax {

struct ClassPair {
    std::size_t husband_class;  // 0-based slot of the valuing class
    std::size_t other;          // 0-based slot of the class whose bundle it values
};

struct ParticipationProblem {
    Economy economy;  // with wife_cost
    IncentiveScope scope = IncentiveScope::neighbours;
    std::vector<IncentivePair> working_conditions;
    std::vector<ClassPair> idle_conditions;
    double budget_floor = 0.0;
    double margin = 0.0;

    std::size_t types() const { return economy.types(); }
    std::size_t classes() const { return static_cast<std::size_t>(economy.husband_classes()); }
    std::size_t variables() const { return 3 * types() + 2 * classes(); }
    std::size_t constraints() const {
        return 1 + working_conditions.size() + idle_conditions.size();
    }
    std::size_t idle_offset(std::size_t husband_slot) const {
        return 3 * types() + 2 * husband_slot;
    }
};

ParticipationProblem make_participation_problem(const Economy& economy, IncentiveScope scope,
                                                double budget_floor, double margin);

VariableBounds participation_bounds(const ParticipationProblem& problem);
std::vector<double> participation_variables(const ParticipationGrid& grid);
ParticipationGrid participation_grid_of(const ParticipationProblem& problem, const double* x);

double participation_objective(const ParticipationProblem& problem, const double* x);
void participation_gradient(const ParticipationProblem& problem, const double* x, double* gradient);
// g[0] = B(x), then the working rows, then the non-working rows, without
// the floor or the margin.
void participation_constraints(const ParticipationProblem& problem, const double* x, double* g);

// The budget row (every variable in order), six entries per working row,
// four per non-working row (the valuing bundle's, then the other's).
std::size_t participation_jacobian_entries(const ParticipationProblem& problem);
void participation_jacobian_structure(const ParticipationProblem& problem, int* rows, int* columns);
void participation_jacobian_values(const ParticipationProblem& problem, const double* x,
                                   double* values);

// The lower triangle of the Lagrangian's Hessian: per type the six entries
// of its working block and the six of the non-working rows against the
// working columns; then per husband class the three of its non-working block.
std::size_t participation_hessian_entries(const ParticipationProblem& problem);
void participation_hessian_structure(const ParticipationProblem& problem, int* rows, int* columns);
void participation_hessian_values(const ParticipationProblem& problem, const double* x,
                                  double objective_weight, const double* multipliers,
                                  double* values);

}  // namespace coupletax
