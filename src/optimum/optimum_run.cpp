#include "optimum/optimum_run.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <sstream>
#include <string>

#include "model/revenue_requirement.hpp"
#include "optimum/blas_work_buffer.hpp"
#include "optimum/first_best.hpp"
#include "optimum/linear_search.hpp"

namespace coupletax {

namespace {

// The spouses the solver holds at the bound of no work get an income of
// exactly 0: the problem with those incomes fixed is solved again from the
// solver's point and multipliers, and its point replaces the first if it
// verifies and gives up none of the solver's welfare (to the solver's
// tolerance): a spouse who works, held at 0 by mistake, or two types made
// to share a bundle that they should not, would cost welfare.  That is
// tried too where the residues are not clearly apart from the smallest
// income of a spouse who works.
void settle_no_work(OptimumRun& run, const SolveOptions& options) {
    run.no_work = find_no_work(run.problem, run.solution);
    if (run.no_work.variables.empty() || !run.solution.converged) return;
    PlanningProblem fixed = run.problem;
    fixed.no_work = run.no_work.variables;
    std::vector<bool> idle(fixed.variables(), false);
    for (const std::size_t v : fixed.no_work) idle[v] = true;
    // Two types value each other's bundles alike when each spouse either
    // does not work in both or has the same wage in both: the two conditions
    // between them then hold only with equal bundles, and exactly.
    const auto n = static_cast<std::size_t>(fixed.economy.wife_classes());
    const auto alike = [&](std::size_t t, std::size_t s) {
        const bool husbands = (idle[3 * t + 1] && idle[3 * s + 1]) || t / n == s / n;
        const bool wives = (idle[3 * t + 2] && idle[3 * s + 2]) || t % n == s % n;
        return husbands && wives;
    };
    fixed.without_margin.assign(fixed.conditions.size(), false);
    for (std::size_t k = 0; k < fixed.conditions.size(); ++k) {
        fixed.without_margin[k] = alike(fixed.conditions[k].type, fixed.conditions[k].other);
    }
    std::vector<double> start = run.solution.x;
    for (const std::size_t v : fixed.no_work) start[v] = 0.0;
    // The two conditions between alike types are one equality written
    // twice, U_t(b_t) = U_t(b_s): an interior-point solver cannot settle
    // their multipliers (only their difference matters), and on the
    // 10-class problem it took 29 iterations with growing dual residuals
    // to end.  Alike types that the solver has already left with nearly
    // one bundle share one bundle in the solve instead: the conditions
    // between them then hold exactly and leave the problem.
    fixed.shares_bundle_of = alike_groups(fixed, start, SHARED_BUNDLE_DISTANCE);
    bool degenerate = false;
    for (std::size_t k = 0; k < fixed.conditions.size(); ++k) {
        const IncentivePair& c = fixed.conditions[k];
        degenerate = degenerate || (fixed.without_margin[k] && fixed.shares_bundle_of[c.type] !=
                                                                   fixed.shares_bundle_of[c.other]);
    }
    const WarmStart warm{run.solution.row_multipliers, run.solution.lower_multipliers,
                         run.solution.upper_multipliers};
    // A pair of alike types left apart keeps its two conditions: the
    // factorisation needs the solver's usual pivoting for them.
    SolveOptions resolve = options;
    if (degenerate) resolve.pivot_tolerance = DEGENERATE_PIVOT_TOLERANCE;
    // This is the point written, so it is solved closer to the optimum than
    // the solves before it (SolveOptions::settled_tolerance); where that
    // cannot be had, to the solver's own tolerance.
    resolve.tolerance = std::min(options.tolerance, options.settled_tolerance);
    resolve.max_iterations = std::min(options.max_iterations, SETTLED_ITERATIONS);
    PlanningSolution again = solve_planning_problem(fixed, start, resolve, &warm);
    run.no_work.resolve_tolerance = resolve.tolerance;
    if (!again.converged && resolve.tolerance < options.tolerance) {
        std::ostringstream why;
        why << "not " << resolve.tolerance << ": " << again.status << " after " << again.iterations
            << " iterations";
        run.no_work.not_settled = why.str();
        resolve.tolerance = options.tolerance;
        resolve.max_iterations = options.max_iterations;
        again = solve_planning_problem(fixed, start, resolve, &warm);
        run.no_work.resolve_tolerance = resolve.tolerance;
    }
    if (!again.fallback.empty())
        run.fallbacks.push_back("the solve with the no-work incomes fixed: " + again.fallback);
    run.no_work.resolve_iterations = again.iterations;
    run.no_work.resolve_status = again.status;
    if (!again.converged) return;
    run.no_work.pooled = pool_alike_bundles(fixed, again.x);
    // Conditions held without the margin are met only to the solver's
    // tolerance where the two bundles are not made one; the point is taken
    // only if it meets every condition exactly, else the solver's own stands.
    const OptimumCheck check = check_optimum(run.problem, again.x.data());
    if (!check.verified()) {
        run.no_work.resolve_status =
            "its point does not verify: " + check.verification.violations.front().description;
        return;
    }
    const double welfare = planning_welfare(run.problem, again.x.data());
    const double allowance = options.tolerance * std::max(1.0, std::fabs(run.solution.welfare));
    if (welfare < run.solution.welfare - allowance) {
        run.no_work.resolve_status = "its welfare is below the solver's by " +
                                     std::to_string(run.solution.welfare - welfare);
        return;
    }
    run.no_work.settled = true;
    run.written_x = std::move(again.x);
    run.check = check;  // the point written is the one just checked
}

// What the point written leaves inexact, in words for the summary and the file.
std::string not_exact_text(const OptimumRun& run) {
    const NoWork& w = run.no_work;
    if (w.variables.empty() || w.settled) return "";
    std::ostringstream text;
    text << "the incomes of the " << w.variables.size()
         << " spouses at the bound of no work are the solver's residues (up to "
         << w.largest_residue << "), not 0";
    if (!w.gap_clear()) {
        text << "; they are not clearly apart from the smallest income of a spouse who works ("
             << w.smallest_income << ")";
    }
    if (!w.resolve_status.empty()) text << "; the solve with them fixed at 0: " << w.resolve_status;
    return text.str();
}

}  // namespace

PlanningProblem benchmark_problem(const LinearBenchmark& benchmark, IncentiveScope scope) {
    return make_planning_problem(benchmark.allocation, scope, benchmark.budget_requirement,
                                 CONSTRAINT_MARGIN);
}

OptimumRun compute_optimum(const OptimumRequest& request) {
    OptimumRun run;
    // Where the sparse Cholesky solves, the BLAS takes its work buffer
    // first, before the benchmark's threads take their share of the address
    // space (blas_work_buffer.hpp); where it cannot be had, the solve says
    // that memory ran out.
    if (chosen_linear_solver(request.solver.linear_solver) == LinearSolver::cholesky)
        static_cast<void>(take_blas_work_buffer());
    run.economy_file = request.economy.has_value();
    if (request.economy) {
        run.infeasible = revenue_infeasibility(*request.economy);
        if (!run.infeasible.empty()) return run;
    }
    // The 961 rate pairs on threads: the same benchmark to the bit.
    const LinearSearch search = search_linear_tax_on_threads;
    run.benchmark = request.economy ? linear_benchmark(*request.economy, search)
                                    : linear_benchmark(request.classes, search);
    run.benchmark_welfare = welfare_of(run.benchmark.allocation);
    run.budget_floor = run.benchmark.budget_requirement;
    if (request.scope != IncentiveScope::all_pairs)
        run.problem = benchmark_problem(run.benchmark, request.scope);

    const TypeGrid& start = request.start ? *request.start : run.benchmark.allocation;
    if (request.start) {
        run.start = request.start;
        run.start_welfare = welfare_of(*request.start);
    }
    if (request.scope == IncentiveScope::all_pairs) {
        // The working set starts with the neighbours' conditions; the
        // problem's scope stays all pairs, which is what the checks hold
        // the point to.
        PlanningProblem working = benchmark_problem(run.benchmark, IncentiveScope::neighbours);
        working.scope = IncentiveScope::all_pairs;
        run.neighbours_phase = solve_planning_problem(working, variables_of(start), request.solver);
        if (!run.neighbours_phase->converged) {
            run.solution = *run.neighbours_phase;
            run.solution.x.clear();  // not a point of the all-pairs problem
            return run;
        }
        Generation generation = generate_all_pairs(std::move(working), {}, request.solver,
                                                   request.generation, &*run.neighbours_phase);
        run.problem = std::move(generation.problem);
        run.rounds = std::move(generation.rounds);
        run.solution = std::move(generation.solution);
        if (!generation.complete) {
            run.solution.converged = false;  // not checked against every pair
            if (run.solution.status == "Solve_Succeeded")
                run.solution.status = "constraint generation did not end";
        }
    } else {
        const std::optional<WarmStart>& warm = request.warm_start;
        const bool fits = warm && request.start &&
                          warm->row_multipliers.size() == run.problem.constraints() &&
                          warm->lower_multipliers.size() == 3 * run.problem.types() &&
                          warm->upper_multipliers.size() == 3 * run.problem.types();
        run.solution = solve_planning_problem(run.problem, variables_of(start), request.solver,
                                              fits ? &*warm : nullptr);
    }
    if (!run.solution.x.empty()) {
        run.written_x = run.solution.x;
        settle_no_work(run, request.solver);
        run.no_work.not_exact = not_exact_text(run);
        run.allocation = allocation_of(run.problem, run.written_x.data());
        run.welfare = welfare_of(run.allocation);
        // A settled point was checked on the way (a pass over every pair,
        // 7 s at 160 classes); the solver's own point is checked here.
        if (!run.no_work.settled) run.check = check_optimum(run.problem, run.written_x.data());
        const std::vector<double>& m = run.solution.row_multipliers;
        run.margin_cost = std::accumulate(m.begin(), m.end(), 0.0) * CONSTRAINT_MARGIN;
    }

    // The first best: the same budget and no incentive conditions, as if the
    // government saw every couple's wages.  No schedule can do better.
    const PlanningProblem unrestricted = benchmark_problem(run.benchmark, IncentiveScope::none);
    if (std::optional<PlanningSolution> direct = first_best_by_multiplier(unrestricted)) {
        run.first_best = std::move(*direct);
    } else {
        run.first_best = solve_planning_problem(
            unrestricted, variables_of(run.benchmark.allocation), request.solver);
        if (!run.first_best.fallback.empty())
            run.fallbacks.push_back("the first best's solve: " + run.first_best.fallback);
    }
    if (!run.first_best.x.empty()) {
        run.first_best_welfare = welfare_of(allocation_of(unrestricted, run.first_best.x.data()));
    }
    return run;
}

}  // namespace coupletax
