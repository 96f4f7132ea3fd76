#include "optimum/optimum_run.hpp"

#include <numeric>

namespace coupletax {

namespace {

// The multipliers of a solve of `from` as a warm start of `to`, whose
// conditions include all of `from`'s: both lists are in the same order
// (type, then other type, in grid order), so one merge pairs them.
WarmStart warm_start_from(const PlanningProblem& from, const PlanningSolution& solution,
                          const PlanningProblem& to) {
    WarmStart warm;
    warm.lower_multipliers = solution.lower_multipliers;
    warm.upper_multipliers = solution.upper_multipliers;
    warm.row_multipliers.assign(to.constraints(), 0.0);
    warm.row_multipliers[0] = solution.row_multipliers[0];
    const auto before = [](const IncentivePair& a, const IncentivePair& b) {
        return a.type < b.type || (a.type == b.type && a.other < b.other);
    };
    std::size_t k = 0;
    for (std::size_t r = 0; r < to.conditions.size(); ++r) {
        const IncentivePair& c = to.conditions[r];
        while (k < from.conditions.size() && before(from.conditions[k], c)) ++k;
        if (k < from.conditions.size() && from.conditions[k].type == c.type &&
            from.conditions[k].other == c.other) {
            warm.row_multipliers[1 + r] = solution.row_multipliers[1 + k];
        }
    }
    return warm;
}

}  // namespace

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
    run.problem = benchmark_problem(run.benchmark, request.scope);

    const TypeGrid& start = request.start ? *request.start : run.benchmark.allocation;
    if (request.start) {
        run.start = request.start;
        run.start_welfare = welfare_of(*request.start);
    }
    if (request.scope == IncentiveScope::all_pairs) {
        const PlanningProblem neighbours =
            benchmark_problem(run.benchmark, IncentiveScope::neighbours);
        run.neighbours_phase =
            solve_planning_problem(neighbours, variables_of(start), request.solver);
        if (!run.neighbours_phase->converged) {
            run.solution = *run.neighbours_phase;
            run.solution.x.clear();  // not a point of the all-pairs problem
            return run;
        }
        const WarmStart warm = warm_start_from(neighbours, *run.neighbours_phase, run.problem);
        run.solution =
            solve_planning_problem(run.problem, run.neighbours_phase->x, request.solver, &warm);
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
