#include "optimum/optimum_run.hpp"

#include <numeric>

namespace coupletax {

PlanningProblem benchmark_problem(const LinearBenchmark& benchmark, IncentiveScope scope) {
    return make_planning_problem(benchmark.allocation, scope, budget_of(benchmark.allocation),
                                 CONSTRAINT_MARGIN);
}

OptimumRun compute_optimum(const OptimumRequest& request) {
    OptimumRun run;
    run.economy_file = request.economy.has_value();
    run.benchmark =
        request.economy ? linear_benchmark(*request.economy) : linear_benchmark(request.classes);
    run.benchmark_welfare = welfare_of(run.benchmark.allocation);
    run.budget_floor = budget_of(run.benchmark.allocation);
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
        run.solution = solve_planning_problem(run.problem, variables_of(start), request.solver);
    }
    if (!run.solution.x.empty()) {
        run.allocation = allocation_of(run.problem, run.solution.x.data());
        run.welfare = welfare_of(run.allocation);
        run.check = check_optimum(run.problem, run.solution.x.data());
        const std::vector<double>& m = run.solution.row_multipliers;
        run.margin_cost = std::accumulate(m.begin(), m.end(), 0.0) * CONSTRAINT_MARGIN;
    }

    // The first best: the same budget and no incentive conditions, as if the
    // government saw every couple's wages.  No schedule can do better.
    const PlanningProblem unrestricted = benchmark_problem(run.benchmark, IncentiveScope::none);
    run.first_best = solve_planning_problem(unrestricted, variables_of(run.benchmark.allocation),
                                            request.solver);
    if (!run.first_best.x.empty()) {
        run.first_best_welfare = welfare_of(allocation_of(unrestricted, run.first_best.x.data()));
    }
    return run;
}

}  // namespace coupletax
