// Google Benchmark timings of the exact optimum: the solve of the planning
// problem from the linear benchmark's allocation (neighbour conditions) at
// N = 10, 20, 40 and 80 classes per spouse, with the default linear solver
// and with MUMPS, the all-pairs solve of the
// program's 10 x 10 economy (as the tool does it, and in one go), and the
// first best.  The benchmark allocation
// is computed once per size, outside the timing.  Side by side, the whole
// computation of the built-in economy from the built-in path and from its
// economy file (models/builtin.toml, read in the timing), and the linear
// benchmark's search as the program does it and as the model does it for
// any economy.  And the two passes over every ordered pair of types at the
// benchmark allocation, the verifier's all-pairs check and the pair scan of
// constraint generation, from the same tables of the spouses' terms.

#include <benchmark/benchmark.h>

#include <map>

#include "analysis/verification.hpp"
#include "core/linear_tax.hpp"
#include "model/linear_tax.hpp"
#include "optimum/optimum_check.hpp"
#include "optimum/optimum_run.hpp"
#include "optimum/pair_scan.hpp"
#if defined(COUPLETAX_HAVE_ECONOMY_FILE)
#include "economy_file/economy_file.hpp"
#endif

namespace {

using namespace coupletax;

struct Setup {
    LinearBenchmark benchmark;
    std::vector<double> start;
};

const Setup& setup(int classes) {
    static std::map<int, Setup> setups;
    auto found = setups.find(classes);
    if (found == setups.end()) {
        Setup s;
        s.benchmark = linear_benchmark(classes);
        s.start = variables_of(s.benchmark.allocation);
        found = setups.emplace(classes, std::move(s)).first;
    }
    return found->second;
}

void solve(benchmark::State& state, IncentiveScope scope,
           LinearSolver linear_solver = LinearSolver::automatic) {
    const Setup& s = setup(static_cast<int>(state.range(0)));
    const PlanningProblem problem = benchmark_problem(s.benchmark, scope);
    SolveOptions options;
    options.linear_solver = linear_solver;
    int iterations = 0;
    double steps = 0.0;
    for (auto _ : state) {
        const PlanningSolution solution = solve_planning_problem(problem, s.start, options);
        if (!solution.converged) state.SkipWithError(solution.status.c_str());
        if (!solution.fallback.empty()) state.SkipWithError(solution.fallback.c_str());
        iterations = solution.iterations;
        steps = solution.linear_solves > 0 ? static_cast<double>(solution.refinement_steps) /
                                                 static_cast<double>(solution.linear_solves)
                                           : 0.0;
        benchmark::DoNotOptimize(solution.welfare);
    }
    state.counters["ipopt_iterations"] = iterations;
    state.counters["refinement_steps_a_solve"] = steps;
    state.counters["conditions"] = static_cast<double>(problem.conditions.size());
}

// The default linear solver (the sparse Cholesky of the normal equations
// below 10,000 types where the build has it) and MUMPS, side by side.
void BM_SolveNeighbours(benchmark::State& state) { solve(state, IncentiveScope::neighbours); }
BENCHMARK(BM_SolveNeighbours)->Arg(10)->Arg(20)->Arg(40)->Arg(80)->Unit(benchmark::kMillisecond);
void BM_SolveNeighboursMumps(benchmark::State& state) {
    solve(state, IncentiveScope::neighbours, LinearSolver::mumps);
}
BENCHMARK(BM_SolveNeighboursMumps)
    ->Arg(10)
    ->Arg(20)
    ->Arg(40)
    ->Arg(80)
    ->Unit(benchmark::kMillisecond);

// The tool's all-pairs solve: the neighbours' optimum, then constraint
// generation from it, with the pass over every pair after each round (the
// whole of compute_optimum, with the first best and the final checks).
void BM_SolveAllPairs(benchmark::State& state) {
    OptimumRequest request;
    request.classes = static_cast<int>(state.range(0));
    request.scope = IncentiveScope::all_pairs;
    int iterations = 0;
    std::size_t rounds = 0;
    std::size_t conditions = 0;
    for (auto _ : state) {
        const OptimumRun run = compute_optimum(request);
        if (!run.succeeded()) state.SkipWithError(run.solution.status.c_str());
        iterations = 0;
        for (const GenerationRound& r : run.rounds) iterations += r.iterations;
        rounds = run.rounds.size();
        conditions = run.problem.conditions.size();
    }
    state.counters["ipopt_iterations"] = iterations;
    state.counters["rounds"] = static_cast<double>(rounds);
    state.counters["conditions"] = static_cast<double>(conditions);
}
BENCHMARK(BM_SolveAllPairs)
    ->Arg(10)
    ->Arg(20)
    ->Arg(40)
    ->Arg(80)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The same problem solved from the benchmark in one go, for comparison.
void BM_SolveAllPairsCold(benchmark::State& state) { solve(state, IncentiveScope::all_pairs); }
BENCHMARK(BM_SolveAllPairsCold)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SolveFirstBest(benchmark::State& state) { solve(state, IncentiveScope::none); }
BENCHMARK(BM_SolveFirstBest)->Arg(10)->Unit(benchmark::kMillisecond);

// The tool's computation (benchmark, solve, checks, first best) of the
// built-in economy, by the built-in path and from its economy file.
void BM_ComputeBuiltIn(benchmark::State& state) {
    for (auto _ : state) {
        const OptimumRun run = compute_optimum(OptimumRequest{});
        if (!run.succeeded()) state.SkipWithError(run.solution.status.c_str());
        benchmark::DoNotOptimize(run.welfare);
    }
}
BENCHMARK(BM_ComputeBuiltIn)->Unit(benchmark::kMillisecond);

#if defined(COUPLETAX_HAVE_ECONOMY_FILE)
void BM_ComputeBuiltInFromItsFile(benchmark::State& state) {
    for (auto _ : state) {
        const EconomyFile file = read_economy_file(COUPLETAX_MODELS "/builtin.toml");
        if (!file.ok) state.SkipWithError(file.error.c_str());
        OptimumRequest request;
        request.economy = file.economy;
        const OptimumRun run = compute_optimum(request);
        if (!run.succeeded()) state.SkipWithError(run.solution.status.c_str());
        benchmark::DoNotOptimize(run.welfare);
    }
}
BENCHMARK(BM_ComputeBuiltInFromItsFile)->Unit(benchmark::kMillisecond);
#endif

// The 961-pair search: the program's, two rate pairs side by side on fixed
// tables, and the model's for any economy.
void BM_LinearSearchProgram(benchmark::State& state) {
    WageTables wages;
    fill_wage_tables(wages);
    for (auto _ : state) benchmark::DoNotOptimize(search_linear_tax(wages).welfare);
}
BENCHMARK(BM_LinearSearchProgram)->Unit(benchmark::kMillisecond);

void BM_LinearSearchModel(benchmark::State& state) {
    const Economy economy = builtin_economy();
    for (auto _ : state) benchmark::DoNotOptimize(search_linear_tax(economy).welfare);
}
BENCHMARK(BM_LinearSearchModel)->Unit(benchmark::kMillisecond);

// Every ordered pair of types at the benchmark allocation (the tables
// built in the timing), on the hardware's threads: T (T - 1) conditions,
// 41 M at 80 classes, 655 M at 160.
void BM_VerifyAllPairs(benchmark::State& state) {
    const TypeGrid& allocation = setup(static_cast<int>(state.range(0))).benchmark.allocation;
    VerificationRules rules;
    rules.scope = IncentiveScope::all_pairs;
    rules.binding_tolerance = BINDING_SLACK;
    rules.lowest_budget = -1e300;
    for (auto _ : state) {
        const Verification v = verify_allocation(allocation, rules);
        benchmark::DoNotOptimize(v.largest_envy);
    }
}
BENCHMARK(BM_VerifyAllPairs)->Arg(80)->Arg(160)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScanAllPairs(benchmark::State& state) {
    const Setup& s = setup(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const PairScan scan = scan_all_pairs(s.benchmark.allocation, s.start.data(), {}, {});
        benchmark::DoNotOptimize(scan.least_slack);
    }
}
BENCHMARK(BM_ScanAllPairs)->Arg(80)->Arg(160)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
