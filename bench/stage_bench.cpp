// Google Benchmark timings of each stage of the computation on the built-in
// economy: the linear search, the three steps of one line round on the
// starting allocation, and the whole improvement stage, each next to its
// plain reference where one exists.

#include <benchmark/benchmark.h>

#include "core/chain_search.hpp"
#include "core/improvement.hpp"
#include "core/linear_tax.hpp"
#include "core/moves.hpp"
#include "core/screening.hpp"
#include "model/builtin_economy.hpp"
#include "reference/reference_improvement.hpp"

namespace {

using namespace coupletax;

const WageTables& wages() {
    static const WageTables w = [] {
        WageTables t;
        fill_wage_tables(t);
        return t;
    }();
    return w;
}

const Allocation& starting_allocation() {
    static const Allocation a = [] {
        const LinearTax best = search_linear_tax(wages());
        Allocation s;
        build_starting_allocation(wages(), best, s);
        return s;
    }();
    return a;
}

ImprovementWorkspace workspace;
// Tables for the steps of one line round.
struct {
    ScreeningTables screening;
    ChainTables chain;
} tables;

// A line in the middle of the grid, first round of a wife pass.
constexpr Pass PASS = Pass::wife;
constexpr int LINE = 5;

void BM_LinearSearch(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(search_linear_tax(wages()));
}
BENCHMARK(BM_LinearSearch)->Unit(benchmark::kMillisecond);

// The first round of a line screens every position; the cache is
// invalidated between iterations so that each one does the full work.
void BM_ScreenLine(benchmark::State& state) {
    for (auto _ : state) {
        tables.screening.cache.valid = false;
        screen_line(wages(), starting_allocation(), PASS, LINE, START_STEP, tables.screening);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ScreenLine)->Unit(benchmark::kMicrosecond);

void BM_ScreenLineReference(benchmark::State& state) {
    for (auto _ : state) {
        reference::screen_line(wages(), starting_allocation(), PASS, LINE, START_STEP,
                               tables.screening);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ScreenLineReference)->Unit(benchmark::kMicrosecond);

void BM_SearchChain(benchmark::State& state) {
    tables.screening.cache.valid = false;
    screen_line(wages(), starting_allocation(), PASS, LINE, START_STEP, tables.screening);
    for (auto _ : state) {
        benchmark::DoNotOptimize(search_chain(tables.screening, tables.chain));
    }
}
BENCHMARK(BM_SearchChain)->Unit(benchmark::kMicrosecond);

void BM_SearchChainReference(benchmark::State& state) {
    tables.screening.cache.valid = false;
    screen_line(wages(), starting_allocation(), PASS, LINE, START_STEP, tables.screening);
    for (auto _ : state) {
        benchmark::DoNotOptimize(reference::search_chain(tables.screening, tables.chain));
    }
}
BENCHMARK(BM_SearchChainReference)->Unit(benchmark::kMicrosecond);

void BM_ApplyChain(benchmark::State& state) {
    tables.screening.cache.valid = false;
    screen_line(wages(), starting_allocation(), PASS, LINE, START_STEP, tables.screening);
    const std::optional<Move> choice = search_chain(tables.screening, tables.chain);
    Allocation a = starting_allocation();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            apply_chain(PASS, LINE, START_STEP, tables.chain, *choice, workspace.chosen, a));
    }
}
BENCHMARK(BM_ApplyChain)->Unit(benchmark::kMicrosecond);

void BM_ImproveAllocation(benchmark::State& state) {
    for (auto _ : state) {
        Allocation a = starting_allocation();
        benchmark::DoNotOptimize(improve_allocation(wages(), a, workspace));
    }
}
BENCHMARK(BM_ImproveAllocation)->Unit(benchmark::kMillisecond);

void BM_ImproveAllocationReference(benchmark::State& state) {
    for (auto _ : state) {
        Allocation a = starting_allocation();
        benchmark::DoNotOptimize(reference::improve_allocation(wages(), a, workspace));
    }
}
BENCHMARK(BM_ImproveAllocationReference)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
