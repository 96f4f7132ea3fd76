/*
 * Sets an allocation against its economy's linear benchmark, and one finished report against
 * another. analyse_benchmark has to come first, since make_report takes the benchmark's welfare
 * from its analysis; compare_reports then needs only the two gains.
 */
#include "analysis/allocation_report.hpp"

#include <cmath>
#include <limits>
#include <utility>

namespace coupletax {

Benchmark analyse_benchmark(LinearBenchmark linear, const AnalysisRules& rules) {
    Benchmark b;
    // Assigns only the base part; the analysis is filled next from the moved-in allocation.
    static_cast<LinearBenchmark&>(b) = std::move(linear);
    b.analysis = analyse_allocation(b.allocation, rules);
    return b;
}

Report make_report(TypeGrid allocation, const AnalysisRules& rules, const Benchmark& benchmark) {
    Report report;
    report.allocation = std::move(allocation);
    report.rules = rules;
    report.result = analyse_allocation(report.allocation, rules, &benchmark.allocation);
    // Only the address is kept, so the benchmark must stay where it is while the report is in use.
    report.benchmark = &benchmark;
    report.welfare_gain = report.result.welfare - benchmark.analysis.welfare;
    report.consumption_equivalent =
        consumption_equivalent(benchmark.allocation, report.result.welfare);
    report.gains = distribute_gains(report.result.figures);
    return report;
}

AllocationComparison compare_reports(const Report& report, Report other, std::string label) {
    AllocationComparison c;
    // Read before `other` is moved from. Gains of 0.03 and 0.04 give 0.75, and a NaN gain passes
    // the test and makes the quotient NaN.
    c.gain_share = other.welfare_gain != 0.0 ? report.welfare_gain / other.welfare_gain
                                             : std::numeric_limits<double>::quiet_NaN();
    c.other = std::move(other);
    c.label = std::move(label);
    return c;
}

}  // namespace coupletax
