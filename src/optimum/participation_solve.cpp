/*
 * Presents the participation problem to IPOPT through its callback interface and brings the result
 * back. IPOPT asks for sizes, bounds and a start, then for values and derivatives at its trial
 * points, which are forwarded to the functions of participation_problem.hpp. IPOPT minimises, so
 * the objective and its derivatives change sign on the way in, and the welfare and row multipliers
 * change back on the way out. The result is written into the caller's PlanningSolution while the
 * solver runs.
 */
#include "optimum/participation_solve.hpp"

#include <IpIpoptApplication.hpp>
#include <IpTNLP.hpp>
#include <algorithm>
#include <cmath>
#include <string>

#include "optimum/solver_setup.hpp"

namespace coupletax {

namespace {

// IPOPT by default takes bounds of magnitude 1e19 or more as absent, so this value lies beyond
// that threshold.
constexpr double NO_BOUND = 2e19;

using Ipopt::Index;
using Ipopt::Number;

// Minimise -W subject to required <= g(x); multipliers turned into those of
// the maximisation on the way out (solve.hpp's convention).
class ParticipationNlp : public Ipopt::TNLP {
public:
    // Problem, start and solution are held by reference and must outlive the solver run. The
    // bounds are computed once here.
    ParticipationNlp(const ParticipationProblem& problem, const std::vector<double>& start,
                     PlanningSolution& solution)
        : problem_(problem),
          start_(start),
          solution_(solution),
          bounds_(participation_bounds(problem)) {}

    // The entry counts must equal what the structure functions fill in, since IPOPT sizes its
    // arrays from them. C_STYLE announces indices from 0.
    bool get_nlp_info(Index& n, Index& m, Index& nnz_jac_g, Index& nnz_h_lag,
                      IndexStyleEnum& index_style) override {
        n = static_cast<Index>(problem_.variables());
        m = static_cast<Index>(problem_.constraints());
        nnz_jac_g = static_cast<Index>(participation_jacobian_entries(problem_));
        nnz_h_lag = static_cast<Index>(participation_hessian_entries(problem_));
        index_style = C_STYLE;
        return true;
    }

    bool get_bounds_info(Index n, Number* x_l, Number* x_u, Index m, Number* g_l,
                         Number* g_u) override {
        for (Index v = 0; v < n; ++v) {
            const auto s = static_cast<std::size_t>(v);
            x_l[v] = bounds_.lower[s];
            x_u[v] = std::isinf(bounds_.upper[s]) ? NO_BOUND : bounds_.upper[s];
        }
        // The constraint functions leave out floor and margin, so both enter here as lower bounds.
        // The rows have no upper limit.
        g_l[0] = problem_.budget_floor + problem_.margin;
        g_u[0] = NO_BOUND;
        for (Index r = 1; r < m; ++r) {
            g_l[r] = problem_.margin;
            g_u[r] = NO_BOUND;
        }
        return true;
    }

    bool get_starting_point(Index n, bool init_x, Number* x, bool init_z, Number*, Number*, Index,
                            bool init_lambda, Number*) override {
        // Only a starting point is on hand, so a warm start that also asks for multipliers is
        // refused.
        if (init_z || init_lambda) return false;
        if (init_x) std::copy(start_.begin(), start_.begin() + n, x);
        return true;
    }

    bool eval_f(Index, const Number* x, bool, Number& obj_value) override {
        obj_value = -participation_objective(problem_, x);
        // Returning false tells IPOPT that the trial point cannot be evaluated, and its line
        // search then tries a shorter step.
        return std::isfinite(obj_value);
    }

    bool eval_grad_f(Index n, const Number* x, bool, Number* grad_f) override {
        participation_gradient(problem_, x, grad_f);
        for (Index v = 0; v < n; ++v) grad_f[v] = -grad_f[v];
        return true;
    }

    bool eval_g(Index, const Number* x, bool, Index, Number* g) override {
        participation_constraints(problem_, x, g);
        return true;
    }

    bool eval_jac_g(Index, const Number* x, bool, Index, Index, Index* i_row, Index* j_col,
                    Number* values) override {
        // IPOPT first calls with null values to learn the positions, and later calls fill in
        // numbers alone. The values must therefore come in exactly the order of the structure. The
        // Hessian below works the same way.
        if (values == nullptr) {
            participation_jacobian_structure(problem_, i_row, j_col);
        } else {
            participation_jacobian_values(problem_, x, values);
        }
        return true;
    }

    bool eval_h(Index, const Number* x, bool, Number obj_factor, Index m, const Number* lambda,
                bool, Index, Index* i_row, Index* j_col, Number* values) override {
        if (values == nullptr) {
            participation_hessian_structure(problem_, i_row, j_col);
            return true;
        }
        // The function expects the weight of W, while IPOPT weighs -W, hence the sign. The
        // constraints are passed unchanged, so their multipliers keep theirs.
        participation_hessian_values(problem_, x, -obj_factor, lambda, values);
        (void)m;
        return true;
    }

    // Copies everything, since the arrays belong to IPOPT. The point is kept whatever the status,
    // but only SUCCESS counts as converged; a stop at IPOPT's looser acceptable level does not.
    void finalize_solution(Ipopt::SolverReturn status, Index n, const Number* x, const Number* z_L,
                           const Number* z_U, Index m, const Number*, const Number* lambda,
                           Number obj_value, const Ipopt::IpoptData*,
                           Ipopt::IpoptCalculatedQuantities*) override {
        solution_.converged = status == Ipopt::SUCCESS;
        solution_.x.assign(x, x + n);
        solution_.lower_multipliers.assign(z_L, z_L + n);
        solution_.upper_multipliers.assign(z_U, z_U + n);
        solution_.row_multipliers.resize(static_cast<std::size_t>(m));
        // For a row held at its lower bound, IPOPT's multiplier in the minimisation is negative or
        // zero. Turned round, it is the welfare gained per unit by which the row is relaxed.
        for (Index r = 0; r < m; ++r)
            solution_.row_multipliers[static_cast<std::size_t>(r)] = -lambda[r];
        solution_.welfare = -obj_value;
    }

private:
    const ParticipationProblem& problem_;
    const std::vector<double>& start_;
    PlanningSolution& solution_;
    VariableBounds bounds_;
};

}  // namespace

// Returns an empty x when the solver cannot be configured, with the reason in status; callers test
// x before using the point.
PlanningSolution solve_participation_problem(const ParticipationProblem& problem,
                                             const std::vector<double>& start,
                                             const SolveOptions& options) {
    PlanningSolution solution;
    Ipopt::SmartPtr<Ipopt::IpoptApplication> app = IpoptApplicationFactory();
    // MUMPS: the sparse Cholesky is shaped to the problem without the
    // participation margin.
    SolveOptions mumps = options;
    mumps.linear_solver = LinearSolver::mumps;
    solution.status = configure_solver(*app, mumps, problem.types(), false);
    if (!solution.status.empty()) return solution;
    // The smart pointer owns the adapter through its reference count, so it must not be deleted by
    // hand.
    Ipopt::SmartPtr<Ipopt::TNLP> nlp = new ParticipationNlp(problem, start, solution);
    run_solver(*app, nlp, solution);
    return solution;
}

}  // namespace coupletax
