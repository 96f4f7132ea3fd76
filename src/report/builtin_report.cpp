// The program's result file as one economy's allocation among others: its
// fixed tables are an allocation of the built-in economy, read at six
// decimals, set against the program's own first stage.
#include "model/linear_benchmark.hpp"
#include "model/type_grid.hpp"
#include "report/report.hpp"

namespace coupletax {

const Benchmark& program_benchmark() {
    static const Benchmark benchmark =
        analyse_benchmark(linear_benchmark(CLASS_COUNT), result_file_analysis());
    return benchmark;
}

Report make_report(const WageTables& wages, const Allocation& allocation,
                   const Benchmark& benchmark) {
    return make_report(grid_of(wages, allocation), result_file_analysis(), benchmark);
}

AllocationAnalysis analyse_allocation(const WageTables& wages, const Allocation& allocation) {
    return analyse_allocation(grid_of(wages, allocation), result_file_analysis());
}

}  // namespace coupletax
