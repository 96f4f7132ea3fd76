// An allocation of an economy set against that economy's linear benchmark,
// and against a second allocation of the same economy: the welfare gain,
// its consumption equivalent, and who gains and who loses.  One report for
// every economy: the built-in economy's benchmark is the program's first
// stage to the bit (linear_benchmark(CLASS_COUNT)), an economy file's its
// own (linear_benchmark(economy)); everything else is the same code.
#pragma once

#include <string>

#include "analysis/allocation_analysis.hpp"
#include "analysis/gains.hpp"
#include "model/linear_benchmark.hpp"

namespace coupletax {

// The economy's linear benchmark (its rates, transfer, allocation and
// requirement) and the figures of its allocation.
struct Benchmark : LinearBenchmark {
    AllocationAnalysis analysis;
};

Benchmark analyse_benchmark(LinearBenchmark linear, const AnalysisRules& rules);

struct Report {
    TypeGrid allocation;
    AnalysisRules rules;        // what the allocation was held to
    AllocationAnalysis result;  // its figures with the benchmark's utility beside
    const Benchmark* benchmark = nullptr;
    // Welfare of the result minus that of the benchmark, and the same as a
    // uniform consumption increase (consumption_equivalent).
    double welfare_gain = 0.0;
    double consumption_equivalent = 0.0;
    GainDistribution gains;  // who gains and loses against the benchmark
};

// `benchmark` must outlive the report and be of the allocation's economy.
Report make_report(TypeGrid allocation, const AnalysisRules& rules, const Benchmark& benchmark);

// A second allocation of the same economy to hold the first against,
// typically an exact or better optimum: its own report, its name, and the
// share of its welfare gain over the benchmark that the first reaches.
struct AllocationComparison {
    Report other;
    std::string label;
    // gain of the first / gain of OTHER; NaN when either gain is not
    // defined or OTHER gains nothing.
    double gain_share = 0.0;
};

AllocationComparison compare_reports(const Report& report, Report other, std::string label);

}  // namespace coupletax
