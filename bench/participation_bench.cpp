// The optimum with a participation margin beside the optimum without it, on
// the built-in lines with N classes per spouse: the solve from the linear
// benchmark's allocation (neighbours' conditions) of each problem, and the
// linear benchmark's search with the shares.  The benchmarks are computed
// once per size, outside the timing.  The wife's cost of working is
// logistic with mean 0.2 and scale 0.1.

#include <benchmark/benchmark.h>

#include <map>

#include "model/participation_grid.hpp"
#include "model/revenue_requirement.hpp"
#include "optimum/optimum_run.hpp"
#include "optimum/participation_solve.hpp"

namespace {

using namespace coupletax;

Economy with_margin(int classes) {
    Economy economy = economy_with_classes(classes);
    economy.wife_cost = CostDistribution{CostLaw::logistic, 0.2, 0.1};
    return economy;
}

struct Setup {
    ParticipationProblem problem;
    std::vector<double> start;
};

const Setup& setup(int classes) {
    static std::map<int, Setup> setups;
    auto found = setups.find(classes);
    if (found == setups.end()) {
        const Economy economy = with_margin(classes);
        const ParticipationBenchmark benchmark = linear_participation_benchmark(economy);
        Setup s;
        s.problem = make_participation_problem(economy, IncentiveScope::neighbours,
                                               required_revenue(economy), CONSTRAINT_MARGIN);
        s.start = participation_variables(benchmark.allocation);
        found = setups.emplace(classes, std::move(s)).first;
    }
    return found->second;
}

void BM_SolveWithParticipation(benchmark::State& state) {
    const Setup& s = setup(static_cast<int>(state.range(0)));
    int iterations = 0;
    for (auto _ : state) {
        const PlanningSolution solution = solve_participation_problem(s.problem, s.start);
        if (!solution.converged) state.SkipWithError(solution.status.c_str());
        iterations = solution.iterations;
        benchmark::DoNotOptimize(solution.welfare);
    }
    state.counters["ipopt_iterations"] = iterations;
}
BENCHMARK(BM_SolveWithParticipation)->Arg(10)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);

void BM_SolveWithoutParticipation(benchmark::State& state) {
    const LinearBenchmark benchmark = linear_benchmark(static_cast<int>(state.range(0)));
    const PlanningProblem problem = benchmark_problem(benchmark, IncentiveScope::neighbours);
    const std::vector<double> start = variables_of(benchmark.allocation);
    int iterations = 0;
    for (auto _ : state) {
        const PlanningSolution solution = solve_planning_problem(problem, start);
        if (!solution.converged) state.SkipWithError(solution.status.c_str());
        iterations = solution.iterations;
        benchmark::DoNotOptimize(solution.welfare);
    }
    state.counters["ipopt_iterations"] = iterations;
}
BENCHMARK(BM_SolveWithoutParticipation)->Arg(10)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);

void BM_LinearSearchWithParticipation(benchmark::State& state) {
    const Economy economy = with_margin(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(linear_participation_benchmark(economy).welfare);
    }
}
BENCHMARK(BM_LinearSearchWithParticipation)->Arg(10)->Arg(40)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
