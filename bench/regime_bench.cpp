// Google Benchmark timings of tax regimes on the built-in lines with 40 x 40
// classes: one evaluation of a 4-bracket schedule (every couple's exact
// choice, the budget and the welfare) on each base and in each preference
// family, the transfer that meets the budget, and, side by side, the
// optimisation of a 3-bracket regime (the multistart with its inner budget
// solves) on the individual and the joint base.

#include <benchmark/benchmark.h>

#include "model/linear_benchmark.hpp"
#include "model/schedule_choice.hpp"
#include "regime/evaluate.hpp"
#include "regime/optimise.hpp"

namespace {

using namespace coupletax;

Economy economy(bool elastic) {
    Economy e = economy_with_classes(40);
    if (elastic) {
        e.preferences.family = PreferenceFamily::elastic;
        e.preferences.wife.elasticity = 1.5;
    }
    return e;
}

TaxSchedule four_brackets(TaxBase base) {
    TaxSchedule s;
    s.base = base;
    s.husband = {{0.3, 0.8, 1.5}, {0.1, 0.25, 0.4, 0.45}};
    if (base != TaxBase::individual) s.husband.thresholds = {0.5, 1.2, 2.0};
    s.wife = s.husband;
    s.transfer = 0.12;
    return s;
}

void BM_EvaluateFourBrackets(benchmark::State& state) {
    const Economy e = economy(state.range(1) != 0);
    const TaxSchedule s = four_brackets(static_cast<TaxBase>(state.range(0)));
    for (auto _ : state) {
        const RegimeEvaluation r = evaluate_schedule(e, s);
        benchmark::DoNotOptimize(r.welfare);
    }
    state.SetLabel(std::string(base_name(s.base)) + (state.range(1) != 0 ? ", elastic" : ", log"));
}
BENCHMARK(BM_EvaluateFourBrackets)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_BalanceFourBrackets(benchmark::State& state) {
    const Economy e = economy(false);
    const TaxSchedule s = four_brackets(TaxBase::individual);
    for (auto _ : state) benchmark::DoNotOptimize(schedule_balancing_transfer(e, s, s.transfer));
}
BENCHMARK(BM_BalanceFourBrackets)->Unit(benchmark::kMillisecond);

void BM_OptimiseThreeBrackets(benchmark::State& state) {
    const Economy e = economy(false);
    const Regime r = regime_of_kind(e, static_cast<TaxBase>(state.range(0)), 3, false);
    for (auto _ : state) {
        const OptimisedRegime o = optimise_regime(e, r);
        benchmark::DoNotOptimize(o.best.welfare);
        state.counters["evaluations"] = o.evaluations;
    }
    state.SetLabel(base_name(r.schedule.base));
}
BENCHMARK(BM_OptimiseThreeBrackets)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
