#include "optimum/solver_setup.hpp"

#include <IpSolveStatistics.hpp>
#include <cerrno>
#include <fstream>

namespace coupletax {

namespace {

// How far a warm start's point and multipliers are moved off their bounds,
// and the barrier parameter it resumes with.  Tried on the all-pairs solve
// from the neighbours' optimum: 3 iterations with 1e-6 for both; a barrier
// of 1e-9 or a push of 1e-9 gives the same iterations and no gain.
constexpr double WARM_START_PUSH = 1e-6;
constexpr double WARM_START_BARRIER = 1e-6;
// MUMPS's orderings (its ICNTL(7)) and the size from which AMF is faster.
constexpr int MUMPS_AMF = 2;
constexpr int MUMPS_QAMD = 6;
constexpr std::size_t AMF_FROM_TYPES = 400;
constexpr double PIVOT_THRESHOLD = 1e-12;
// The residual of IPOPT's full system at which it takes a step computed by
// the sparse Cholesky (IPOPT's default: 1e-10).
constexpr double CHOLESKY_RESIDUAL_RATIO = 1e-9;

}  // namespace

std::string configure_solver(Ipopt::IpoptApplication& app, const SolveOptions& options,
                             std::size_t types, bool warm_start) {
    Ipopt::OptionsList& o = *app.Options();
    o.SetIntegerValue("print_level", 0);
    o.SetStringValue("sb", "yes");  // no banner
    // The sparse Cholesky of the normal equations is reached as IPOPT's
    // external solver by that solver's name (src/kkt_solver).
    o.SetStringValue("linear_solver",
                     options.linear_solver == LinearSolver::cholesky ? "pardiso" : "mumps");
    // The fill-reducing ordering of MUMPS: QAMD is about a tenth faster than
    // its automatic choice on the 10-class problem; from 20 classes on AMF
    // is faster (0.66 of QAMD's time at 40 classes, 0.70 at 80, with the
    // settings below; SCOTCH, the one nested dissection this MUMPS has, took
    // three times as long at 20).
    const bool large = types >= AMF_FROM_TYPES;
    o.SetIntegerValue("mumps_pivot_order", large ? MUMPS_AMF : MUMPS_QAMD);
    // MUMPS's analysis by default first permutes the matrix by a maximum
    // weighted matching (its ICNTL(6) = 7).  On these systems that matching
    // is most of the analysis and grows far faster than the rest: 1.7 s of
    // the 40-class solve, 15.5 s of the 80-class one (40 % of it), against
    // 0.03 and 0.3 s without it, with the same iterations and optimum.
    // On the 10-class problem it pays for itself; from 20 classes on it does not.
    if (large) o.SetIntegerValue("mumps_permuting_scaling", 0);
    // A pivot is accepted down to 1e-12 of its column's largest entry
    // (IPOPT's default 1e-6).  Near the optimum many conditions bind and
    // their rows' diagonal entries (slack over multiplier) become tiny; the
    // default threshold then delays them to later fronts, which grow.  With
    // 1e-12 the factors of the 40-class problem take 39 MB instead of 58
    // and the solve about 0.75 of the time, with the same iterations and
    // optimum; with no threshold at all the iterations nearly triple.
    o.SetNumericValue("mumps_pivtol",
                      options.pivot_tolerance > 0.0 ? options.pivot_tolerance : PIVOT_THRESHOLD);
    // No iterative refinement unless the residual asks for it: the same
    // optimum to 1e-8 with fewer solves.
    o.SetIntegerValue("min_refinement_steps", 0);
    // The sparse Cholesky refines each solve itself, by a Krylov method, to
    // 1e-13 of its system's residual.  IPOPT measures the residual of its
    // full system, whose bound multipliers it eliminated first, and by
    // default asks for 1e-10 there: near the optimum, where pooled types'
    // binding conditions are dependent, the solves it then sends back (each
    // the last one's residual) lie in the directions the Krylov method
    // resolves slowest, and each took the most steps and gained nothing;
    // seeing no progress, IPOPT raised its regularisation and took more
    // iterations.  Accepting 1e-9 at 120 classes: 25 iterations instead of
    // 33, 49 solves instead of 69, 4.1 refinement steps a solve instead of
    // 7.3, the same optimum to every printed digit.
    if (options.linear_solver == LinearSolver::cholesky)
        o.SetNumericValue("residual_ratio_max", CHOLESKY_RESIDUAL_RATIO);
    // From 20 classes on, no least-squares estimate of the first
    // multipliers: they start at 0, and the 80-class solve takes 26
    // iterations instead of 37 (the 40-class one 21 instead of 23), with
    // the same optimum to 1e-8.  Below that the estimate stays: without it
    // one of the random starts of a small elastic economy with an averse
    // planner ends 1e-7 below the others.
    if (large) o.SetNumericValue("constr_mult_init_max", 0.0);
    o.SetStringValue("hessian_constant", "no");
    o.SetNumericValue("tol", options.tolerance);
    o.SetNumericValue("constr_viol_tol", options.constraint_tolerance);
    o.SetIntegerValue("max_iter", options.max_iterations);
    // The adaptive barrier update takes a fifth of the iterations of the
    // monotone one here (16 against over 100 on the 10-class problem).
    o.SetStringValue("mu_strategy", "adaptive");
    // The bounds are the household model's feasible set, to be met exactly:
    // no relaxation while solving, and the final point inside them.
    o.SetNumericValue("bound_relax_factor", 0.0);
    o.SetStringValue("honor_original_bounds", "yes");
    // Only a solve that meets the tolerances above counts; IPOPT's
    // "acceptable" stopping rule would end it earlier, so it is disabled.
    o.SetIntegerValue("acceptable_iter", 0);
    o.SetNumericValue("acceptable_tol", options.tolerance);
    o.SetNumericValue("acceptable_constr_viol_tol", options.constraint_tolerance);

    // No options file here: a stray ipopt.opt in the current directory
    // must not change the solve.  A file the caller names is read last.
    if (app.Initialize("") != Ipopt::Solve_Succeeded) {
        return "IPOPT could not be initialised";
    }
    if (warm_start) {
        // Resume close to the end of the barrier path: the point and its
        // multipliers are (nearly) optimal already, so they are moved off
        // their bounds only slightly and the barrier starts small.
        o.SetStringValue("warm_start_init_point", "yes");
        o.SetNumericValue("warm_start_bound_push", WARM_START_PUSH);
        o.SetNumericValue("warm_start_bound_frac", WARM_START_PUSH);
        o.SetNumericValue("warm_start_slack_bound_push", WARM_START_PUSH);
        o.SetNumericValue("warm_start_slack_bound_frac", WARM_START_PUSH);
        o.SetNumericValue("warm_start_mult_bound_push", WARM_START_PUSH);
        o.SetNumericValue("mu_init", WARM_START_BARRIER);
    }
    if (!options.options_file.empty()) {
        std::ifstream file(options.options_file);
        if (!file || !o.ReadFromStream(*app.Jnlst(), file)) {
            return "cannot read the solver options in " + options.options_file;
        }
    }
    return {};
}

void run_solver(Ipopt::IpoptApplication& app, const Ipopt::SmartPtr<Ipopt::TNLP>& nlp,
                PlanningSolution& solution) {
    errno = 0;
    const Ipopt::ApplicationReturnStatus status = app.OptimizeTNLP(nlp);
    const int solve_errno = errno;
    solution.status = status_text(status);
    solution.converged = solution.converged && status == Ipopt::Solve_Succeeded;
    solution.out_of_memory = status == Ipopt::Insufficient_Memory ||
                             (status != Ipopt::Solve_Succeeded && solve_errno == ENOMEM);
    if (solution.out_of_memory) {
        // A solve that ran out of memory has no point to give: the failed
        // allocation may be the one that was handing the point back, which
        // leaves the point without its multipliers (100 classes under a
        // 256 MB address-space limit).
        solution.x.clear();
        solution.lower_multipliers.clear();
        solution.upper_multipliers.clear();
        solution.row_multipliers.clear();
    }
    const Ipopt::SmartPtr<Ipopt::SolveStatistics> statistics = app.Statistics();
    if (Ipopt::IsValid(statistics)) {
        solution.iterations = statistics->IterationCount();
        solution.seconds = statistics->TotalWallclockTime();
        Ipopt::Number complementarity = 0.0;
        Ipopt::Number kkt_error = 0.0;
        statistics->Infeasibilities(solution.dual_infeasibility, solution.constraint_violation,
                                    complementarity, kkt_error);
    }
}

std::string status_text(Ipopt::ApplicationReturnStatus status) {
    switch (status) {
        case Ipopt::Solve_Succeeded:
            return "Solve_Succeeded";
        case Ipopt::Solved_To_Acceptable_Level:
            return "Solved_To_Acceptable_Level";
        case Ipopt::Infeasible_Problem_Detected:
            return "Infeasible_Problem_Detected";
        case Ipopt::Search_Direction_Becomes_Too_Small:
            return "Search_Direction_Becomes_Too_Small";
        case Ipopt::Diverging_Iterates:
            return "Diverging_Iterates";
        case Ipopt::User_Requested_Stop:
            return "User_Requested_Stop";
        case Ipopt::Feasible_Point_Found:
            return "Feasible_Point_Found";
        case Ipopt::Maximum_Iterations_Exceeded:
            return "Maximum_Iterations_Exceeded";
        case Ipopt::Restoration_Failed:
            return "Restoration_Failed";
        case Ipopt::Error_In_Step_Computation:
            return "Error_In_Step_Computation";
        case Ipopt::Maximum_CpuTime_Exceeded:
            return "Maximum_CpuTime_Exceeded";
        case Ipopt::Not_Enough_Degrees_Of_Freedom:
            return "Not_Enough_Degrees_Of_Freedom";
        case Ipopt::Invalid_Problem_Definition:
            return "Invalid_Problem_Definition";
        case Ipopt::Invalid_Option:
            return "Invalid_Option";
        case Ipopt::Invalid_Number_Detected:
            return "Invalid_Number_Detected";
        case Ipopt::Unrecoverable_Exception:
            return "Unrecoverable_Exception";
        case Ipopt::NonIpopt_Exception_Thrown:
            return "NonIpopt_Exception_Thrown";
        case Ipopt::Insufficient_Memory:
            return "Insufficient_Memory";
        case Ipopt::Internal_Error:
            return "Internal_Error";
    }
    return "unknown status " + std::to_string(static_cast<int>(status));
}

}  // namespace coupletax
