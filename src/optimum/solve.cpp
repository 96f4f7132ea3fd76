#include "optimum/solve.hpp"

#include <IpIpoptApplication.hpp>
#include <IpTNLP.hpp>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>

#if defined(COUPLETAX_HAVE_KKT_SOLVER)
#include "kkt_solver/kkt_solver.hpp"
#endif
#include "analysis/format.hpp"
#include "optimum/blas_work_buffer.hpp"
#include "optimum/solver_setup.hpp"

namespace coupletax {

namespace {

// IPOPT's stand-in for an infinite bound (its nlp_upper_bound_inf).
constexpr double NO_BOUND = 2e19;

using Ipopt::Index;
using Ipopt::Number;

// The solver's variables and rows when groups of types share one bundle
// (PlanningProblem::shares_bundle_of): one bundle per group, and one row per
// distinct condition between two groups.  The problem's own functions are
// evaluated at the full point and their derivatives summed over each
// group's members, in type order.  Inactive (every type its own), the
// solver's variables and rows are the problem's.
struct Reduction {
    static constexpr std::size_t NONE = static_cast<std::size_t>(-1);
    bool active = false;
    std::vector<std::size_t> column_of;  // the solver's variable of each problem variable
    std::vector<std::size_t> first_of;   // each solver variable's first problem variable
    std::vector<std::size_t> rows;       // the problem's row of each solver row
    // Each problem row's solver row: its own, the one it repeats, or NONE
    // for a condition within a group.
    std::vector<std::size_t> row_of;

    explicit Reduction(const PlanningProblem& problem) {
        if (problem.shares_bundle_of.empty()) return;
        active = true;
        const std::size_t types = problem.types();
        std::vector<std::size_t> group(types, 0);
        std::size_t groups = 0;
        for (std::size_t t = 0; t < types; ++t) {
            if (problem.shares_bundle_of[t] == t) group[t] = groups++;
        }
        column_of.resize(3 * types);
        first_of.resize(3 * groups);
        for (std::size_t t = 0; t < types; ++t) {
            const std::size_t owner = problem.shares_bundle_of[t];
            for (std::size_t k = 0; k < 3; ++k) column_of[3 * t + k] = 3 * group[owner] + k;
            if (owner == t) {
                for (std::size_t k = 0; k < 3; ++k) first_of[3 * group[t] + k] = 3 * t + k;
            }
        }
        keep_distinct_rows(problem);
    }

    // Conditions within a group, which equal bundles meet exactly, leave the
    // solve.  So do the copies among the others: two conditions whose
    // valuing types share a bundle, whose mimicked types share a bundle and
    // which ask the same margin are one function of the solver's variables
    // when their valuing types value both bundles alike (each spouse of the
    // same class, or without work in both bundles).  A pooled group of 50
    // types envied by the group beside it gives 50 such copies of one
    // condition, and only their multipliers' sum is determined: at 160 x
    // 160 with all pairs 96,473 of the 244,973 conditions were copies, and
    // the solve took 13 iterations to 1e-12 with ~18 refinement steps a
    // linear solve against 9 and ~12 without them.  The first of each is kept.
    void keep_distinct_rows(const PlanningProblem& problem) {
        std::vector<char> fixed(first_of.size(), 0);
        for (const std::size_t v : problem.no_work) fixed[column_of[v]] = 1;
        const auto wife_classes = static_cast<std::size_t>(problem.economy.wife_classes());
        const std::size_t conditions = problem.conditions.size();
        row_of.assign(1 + conditions, NONE);
        row_of[0] = 0;
        rows.assign(1, 0);
        // (own bundle, mimicked bundle, husband's class, wife's class,
        // margin), a class NONE where that spouse works in neither bundle.
        std::map<std::array<std::size_t, 5>, std::size_t> distinct;
        for (std::size_t k = 0; k < conditions; ++k) {
            const IncentivePair& c = problem.conditions[k];
            const std::size_t own = column_of[3 * c.type] / 3;
            const std::size_t mimicked = column_of[3 * c.other] / 3;
            if (own == mimicked) continue;
            const auto valued_by = [&](std::size_t income, std::size_t spouse_class) {
                const bool idle = fixed[3 * own + income] && fixed[3 * mimicked + income];
                return idle ? NONE : spouse_class;
            };
            const std::array<std::size_t, 5> key{own, mimicked, valued_by(1, c.type / wife_classes),
                                                 valued_by(2, c.type % wife_classes),
                                                 problem.margin_of(k) == 0.0 ? 0U : 1U};
            const auto [at, first] = distinct.emplace(key, rows.size());
            row_of[1 + k] = at->second;
            if (first) rows.push_back(1 + k);
        }
    }
    std::size_t variables(const PlanningProblem& problem) const {
        return active ? first_of.size() : problem.variables();
    }
    std::size_t constraints(const PlanningProblem& problem) const {
        return active ? rows.size() : problem.constraints();
    }
    // The problem's point of the solver's.
    void expand(const double* z, std::vector<double>& x) const {
        for (std::size_t v = 0; v < column_of.size(); ++v) x[v] = z[column_of[v]];
    }
    // Adds each problem variable's entry into its solver variable's.
    void sum_into(const std::vector<double>& full, double* reduced) const {
        std::fill(reduced, reduced + first_of.size(), 0.0);
        for (std::size_t v = 0; v < column_of.size(); ++v) reduced[column_of[v]] += full[v];
    }
};

// The planning problem in IPOPT's terms: minimise -W subject to
// required <= g(x), with the variables' bounds.  IPOPT's multipliers of the
// minimisation are turned into those of the maximisation on the way out.
class PlanningNlp : public Ipopt::TNLP {
public:
    PlanningNlp(const PlanningProblem& problem, const std::vector<double>& start,
                const WarmStart* warm_start, PlanningSolution& solution)
        : problem_(problem),
          start_(start),
          warm_start_(warm_start),
          solution_(solution),
          bounds_(variable_bounds(problem)),
          reduction_(problem) {
        if (!reduction_.active) return;
        x_.resize(problem.variables());
        full_.resize(std::max(problem.variables(), problem.constraints()));
        multipliers_.assign(problem.constraints(), 0.0);
        full_jacobian_.resize(jacobian_entries(problem));
        full_hessian_.resize(hessian_entries(problem));
    }

    bool get_nlp_info(Index& n, Index& m, Index& nnz_jac_g, Index& nnz_h_lag,
                      IndexStyleEnum& index_style) override {
        n = static_cast<Index>(reduction_.variables(problem_));
        m = static_cast<Index>(reduction_.constraints(problem_));
        if (reduction_.active) {
            // The budget's row over every solver variable, six entries per
            // condition row; the Hessian's diagonal and blocks per bundle.
            const std::size_t bundles = reduction_.first_of.size() / 3;
            nnz_jac_g = static_cast<Index>(3 * bundles + 6 * (reduction_.rows.size() - 1));
            nnz_h_lag = static_cast<Index>((hessian_has_blocks(problem_) ? 6 : 3) * bundles);
        } else {
            nnz_jac_g = static_cast<Index>(jacobian_entries(problem_));
            nnz_h_lag = static_cast<Index>(hessian_entries(problem_));
        }
        index_style = C_STYLE;
        return true;
    }

    bool get_bounds_info(Index n, Number* x_l, Number* x_u, Index m, Number* g_l,
                         Number* g_u) override {
        for (Index v = 0; v < n; ++v) {
            x_l[v] = -NO_BOUND;
            x_u[v] = NO_BOUND;
        }
        // A group's bundle within the bounds of each of its members.
        for (std::size_t v = 0; v < problem_.variables(); ++v) {
            const std::size_t column = solver_column(v);
            x_l[column] = std::max(x_l[column], bounds_.lower[v]);
            if (!std::isinf(bounds_.upper[v]))
                x_u[column] = std::min(x_u[column], bounds_.upper[v]);
        }
        for (Index r = 0; r < m; ++r) {
            const std::size_t row = problem_row(static_cast<std::size_t>(r));
            g_l[r] =
                row == 0 ? problem_.budget_floor + problem_.margin : problem_.margin_of(row - 1);
            g_u[r] = NO_BOUND;
        }
        return true;
    }

    bool get_starting_point(Index n, bool init_x, Number* x, bool init_z, Number* z_L, Number* z_U,
                            Index m, bool init_lambda, Number* lambda) override {
        if (init_x) {
            if (reduction_.active) {
                for (Index v = 0; v < n; ++v)
                    x[v] = start_[reduction_.first_of[static_cast<std::size_t>(v)]];
            } else {
                std::copy(start_.begin(), start_.begin() + n, x);
            }
        }
        if ((init_z || init_lambda) && warm_start_ == nullptr) return false;
        if (init_z) {
            // A group's bound multiplier is the sum of its members'.
            if (reduction_.active) {
                reduction_.sum_into(warm_start_->lower_multipliers, z_L);
                reduction_.sum_into(warm_start_->upper_multipliers, z_U);
            } else {
                std::copy(warm_start_->lower_multipliers.begin(),
                          warm_start_->lower_multipliers.begin() + n, z_L);
                std::copy(warm_start_->upper_multipliers.begin(),
                          warm_start_->upper_multipliers.begin() + n, z_U);
            }
        }
        if (init_lambda && !reduction_.active) {
            for (Index r = 0; r < m; ++r)
                lambda[r] = -warm_start_->row_multipliers[static_cast<std::size_t>(r)];
        } else if (init_lambda) {
            // A row that stands for copies starts with their multipliers' sum.
            std::fill(lambda, lambda + m, 0.0);
            const std::vector<double>& given = warm_start_->row_multipliers;
            const std::size_t rows = std::min(given.size(), reduction_.row_of.size());
            for (std::size_t p = 0; p < rows; ++p) {
                const std::size_t r = reduction_.row_of[p];
                if (r != Reduction::NONE) lambda[r] -= given[p];
            }
        }
        return true;
    }

    bool eval_f(Index, const Number* x, bool, Number& obj_value) override {
        obj_value = -planning_welfare(problem_, point(x));
        return std::isfinite(obj_value);
    }

    bool eval_grad_f(Index n, const Number* x, bool, Number* grad_f) override {
        if (reduction_.active) {
            welfare_gradient(problem_, point(x), full_.data());
            reduction_.sum_into(full_, grad_f);
        } else {
            welfare_gradient(problem_, x, grad_f);
        }
        for (Index v = 0; v < n; ++v) grad_f[v] = -grad_f[v];
        return true;
    }

    bool eval_g(Index, const Number* x, bool, Index m, Number* g) override {
        if (!reduction_.active) {
            constraint_values(problem_, x, g);
            return true;
        }
        constraint_values(problem_, point(x), full_.data());
        for (Index r = 0; r < m; ++r) g[r] = full_[reduction_.rows[static_cast<std::size_t>(r)]];
        return true;
    }

    bool eval_jac_g(Index, const Number* x, bool, Index, Index, Index* i_row, Index* j_col,
                    Number* values) override {
        if (!reduction_.active) {
            if (values == nullptr) {
                jacobian_structure(problem_, i_row, j_col);
            } else {
                jacobian_values(problem_, x, values);
            }
            return true;
        }
        // The budget's row over the solver's variables, then each kept
        // condition's six entries: the problem's layout (planning_problem.hpp).
        const std::size_t n = reduction_.first_of.size();
        if (values == nullptr) {
            std::size_t entry = 0;
            for (std::size_t v = 0; v < n; ++v, ++entry) {
                i_row[entry] = 0;
                j_col[entry] = static_cast<Index>(v);
            }
            for (std::size_t r = 1; r < reduction_.rows.size(); ++r) {
                const IncentivePair& c = problem_.conditions[reduction_.rows[r] - 1];
                for (const std::size_t type : {c.type, c.other}) {
                    for (std::size_t part = 0; part < 3; ++part, ++entry) {
                        i_row[entry] = static_cast<Index>(r);
                        j_col[entry] = static_cast<Index>(solver_column(3 * type + part));
                    }
                }
            }
            return true;
        }
        jacobian_values(problem_, point(x), full_jacobian_.data());
        std::fill(values, values + n, 0.0);
        for (std::size_t v = 0; v < problem_.variables(); ++v)
            values[solver_column(v)] += full_jacobian_[v];
        std::size_t entry = n;
        for (std::size_t r = 1; r < reduction_.rows.size(); ++r) {
            const std::size_t first = problem_.variables() + 6 * (reduction_.rows[r] - 1);
            for (std::size_t e = 0; e < 6; ++e) values[entry++] = full_jacobian_[first + e];
        }
        return true;
    }

    bool eval_h(Index, const Number* x, bool, Number obj_factor, Index m, const Number* lambda,
                bool, Index, Index* i_row, Index* j_col, Number* values) override {
        if (!reduction_.active) {
            if (values == nullptr) {
                hessian_structure(problem_, i_row, j_col);
                return true;
            }
            // The Hessian of obj_factor * (-W) + sum lambda_r g_r.
            lagrangian_hessian_values(problem_, x, -obj_factor, lambda, values);
            return true;
        }
        // The problem's diagonal and blocks summed per bundle: a group's
        // members' variables are the same solver variables, and the blocks
        // of one type couple only its own three.
        const std::size_t n = reduction_.first_of.size();
        const bool blocks = hessian_has_blocks(problem_);
        if (values == nullptr) {
            for (std::size_t v = 0; v < n; ++v) i_row[v] = j_col[v] = static_cast<Index>(v);
            if (!blocks) return true;
            constexpr std::size_t ROWS[3] = {1, 2, 2};
            constexpr std::size_t COLUMNS[3] = {0, 0, 1};
            for (std::size_t b = 0; b < n / 3; ++b) {
                for (std::size_t k = 0; k < 3; ++k) {
                    i_row[n + 3 * b + k] = static_cast<Index>(3 * b + ROWS[k]);
                    j_col[n + 3 * b + k] = static_cast<Index>(3 * b + COLUMNS[k]);
                }
            }
            return true;
        }
        for (Index r = 0; r < m; ++r)
            multipliers_[reduction_.rows[static_cast<std::size_t>(r)]] = lambda[r];
        lagrangian_hessian_values(problem_, point(x), -obj_factor, multipliers_.data(),
                                  full_hessian_.data());
        std::fill(values, values + (blocks ? 2 * n : n), 0.0);
        for (std::size_t v = 0; v < problem_.variables(); ++v)
            values[solver_column(v)] += full_hessian_[v];
        if (blocks) {
            // Type t's block entries follow the diagonal, three per type.
            for (std::size_t t = 0; t < problem_.types(); ++t) {
                const std::size_t b = solver_column(3 * t) / 3;
                for (std::size_t k = 0; k < 3; ++k)
                    values[n + 3 * b + k] += full_hessian_[problem_.variables() + 3 * t + k];
            }
        }
        return true;
    }

    void finalize_solution(Ipopt::SolverReturn status, Index n, const Number* x, const Number* z_L,
                           const Number* z_U, Index m, const Number*, const Number* lambda,
                           Number obj_value, const Ipopt::IpoptData*,
                           Ipopt::IpoptCalculatedQuantities*) override {
        solution_.converged = status == Ipopt::SUCCESS;
        const std::size_t variables = problem_.variables();
        solution_.x.resize(variables);
        solution_.lower_multipliers.resize(variables);
        solution_.upper_multipliers.resize(variables);
        // Every member of a group carries the group's bundle and its bound
        // multipliers.
        for (std::size_t v = 0; v < variables; ++v) {
            const std::size_t column = solver_column(v);
            solution_.x[v] = x[column];
            solution_.lower_multipliers[v] = z_L[column];
            solution_.upper_multipliers[v] = z_U[column];
        }
        (void)n;
        solution_.row_multipliers.assign(problem_.constraints(), 0.0);
        // IPOPT's Lagrangian is f + lambda' g with f = -W, so a constraint
        // held at its lower end has lambda <= 0; the maximisation's
        // multiplier is its negative.  A condition within a group has none,
        // and of copies of one condition the first carries their sum.
        for (Index r = 0; r < m; ++r)
            solution_.row_multipliers[problem_row(static_cast<std::size_t>(r))] = -lambda[r];
        solution_.welfare = -obj_value;
    }

private:
    std::size_t solver_column(std::size_t v) const {
        return reduction_.active ? reduction_.column_of[v] : v;
    }
    std::size_t problem_row(std::size_t r) const {
        return reduction_.active ? reduction_.rows[r] : r;
    }
    // The problem's point: the solver's own, or expanded from its bundles.
    const double* point(const double* x) {
        if (!reduction_.active) return x;
        reduction_.expand(x, x_);
        return x_.data();
    }

    const PlanningProblem& problem_;
    const std::vector<double>& start_;
    const WarmStart* warm_start_;
    PlanningSolution& solution_;
    VariableBounds bounds_;
    Reduction reduction_;
    // Scratch in the problem's layout, used only with an active reduction.
    std::vector<double> x_;
    std::vector<double> full_;
    std::vector<double> multipliers_;
    std::vector<double> full_jacobian_;
    std::vector<double> full_hessian_;
};

PlanningSolution solve_with(const PlanningProblem& problem, const std::vector<double>& start,
                            const SolveOptions& options, const WarmStart* warm_start) {
    PlanningSolution solution;
    solution.linear_solver = options.linear_solver;
    Ipopt::SmartPtr<Ipopt::IpoptApplication> app = IpoptApplicationFactory();
    solution.status = configure_solver(*app, options, problem.types(), warm_start != nullptr);
    if (!solution.status.empty()) return solution;
    Ipopt::SmartPtr<Ipopt::TNLP> nlp = new PlanningNlp(problem, start, warm_start, solution);
    run_solver(*app, nlp, solution);
    return solution;
}

// The most iterations a solve with the sparse Cholesky may take before it
// is made again with MUMPS.
constexpr int CHOLESKY_ITERATIONS = 80;

}  // namespace

bool cholesky_available() {
#if defined(COUPLETAX_HAVE_KKT_SOLVER)
    return true;
#else
    return false;
#endif
}

LinearSolver chosen_linear_solver(LinearSolver asked) {
    if (asked != LinearSolver::automatic) return asked;
    return cholesky_available() ? LinearSolver::cholesky : LinearSolver::mumps;
}

PlanningSolution solve_planning_problem(const PlanningProblem& problem,
                                        const std::vector<double>& start,
                                        const SolveOptions& options, const WarmStart* warm_start) {
    if (chosen_linear_solver(options.linear_solver) != LinearSolver::cholesky) {
        SolveOptions mumps = options;
        mumps.linear_solver = LinearSolver::mumps;
        return solve_with(problem, start, mumps, warm_start);
    }
#if defined(COUPLETAX_HAVE_KKT_SOLVER)
    // The BLAS's work buffer before CHOLMOD's first factorisation, which
    // would otherwise map it where nothing can fail safely
    // (blas_work_buffer.hpp).  Memory that runs out, here or in CHOLMOD,
    // ends the solve without the fallback: MUMPS would meet the same limit
    // with a larger factor, and its analysis writes through a null pointer
    // where an allocation of its own fails (80 classes under 256 MB).
    if (std::string why = take_blas_work_buffer(); !why.empty()) {
        PlanningSolution solution;
        solution.linear_solver = LinearSolver::cholesky;
        solution.status = "memory ran out: " + why;
        solution.out_of_memory = true;
        return solution;
    }
    // Every row of the problem is an inequality (required <= g(x), no upper
    // end), so IPOPT's system has one slack per row and no equality rows.
    kkt::expect_rows(0, Reduction(problem).constraints(problem));
    kkt::reset_statistics();
    // The steps, refined to rounding, take about MUMPS's iterations: 16,
    // 21, 23 and 31 at 10, 40, 80 and 160 classes against 16, 21, 26 and
    // 28.  So do the solves warm-started from an optimum, which resume at
    // the end of the barrier path, where the capped weights are farthest
    // from the true ones: at 40 and 80 classes either solver takes the same
    // iterations, and at 160 x 160 all pairs the Cholesky 13 (21 s) against
    // MUMPS's 11 (38 s) for the all-pairs round and 9 against 25 for the
    // solve of the point written, to the same sum of utilities.  A solve
    // that needs many more has met iterates the capped weights do not
    // suit; it is ended and made again with MUMPS, so that it costs at most
    // about twice MUMPS's time.
    SolveOptions first = options;
    first.linear_solver = LinearSolver::cholesky;
    first.max_iterations = std::min(options.max_iterations, CHOLESKY_ITERATIONS);
    PlanningSolution solution = solve_with(problem, start, first, warm_start);
    const kkt::Statistics statistics = kkt::statistics();
    solution.linear_solves = statistics.solves;
    solution.refinement_steps = statistics.refinement_steps;
    if (solution.converged) return solution;
    if (statistics.out_of_memory > 0) {
        solution.out_of_memory = true;
        return solution;
    }
    // The sparse Cholesky could not finish the solve (a factorisation or a
    // solve failed, or IPOPT stopped short): the same solve again, from the
    // same start, with MUMPS, whose result is then the one MUMPS alone gives.
    std::string why = statistics.failures > 0 ? statistics.last_failure
                                              : "the solve ended with " + solution.status;
    why += " after " + std::to_string(solution.iterations) + " iterations, " +
           format_fixed(solution.seconds, 3) + " s";
    SolveOptions mumps = options;
    mumps.linear_solver = LinearSolver::mumps;
    PlanningSolution again = solve_with(problem, start, mumps, warm_start);
    again.fallback = why;
    again.seconds += solution.seconds;
    return again;
#else
    PlanningSolution solution;
    solution.status = "this build has no sparse Cholesky solver (CHOLMOD): use MUMPS";
    return solution;
#endif
}

std::string linear_solver_text(const PlanningSolution& solution) {
    if (solution.linear_solver == LinearSolver::mumps) {
        if (solution.fallback.empty()) return "MUMPS";
        return "MUMPS, after the sparse Cholesky failed: " + solution.fallback;
    }
    std::string text = "sparse Cholesky of the normal equations (CHOLMOD)";
    if (solution.linear_solves > 0) {
        text += ", " +
                format_fixed(static_cast<double>(solution.refinement_steps) /
                                 static_cast<double>(solution.linear_solves),
                             2) +
                " refinement steps a solve";
    }
    return text;
}

}  // namespace coupletax
