// A tax regime beside each point's optimum.  A sweep file may name a regime
// file (models/README.md) and whether to optimise it:
//
//   regime = "../regimes/joint.toml"   # relative to the sweep file's folder
//   optimise_regime = true             # default false: evaluate it as written
//
// Each point then evaluates (or optimises) that regime on the point's
// economy as `coupletax-regime --model point_0007.toml REGIME [--optimise]`
// does, with src/regime's own functions, and its row gains the regime's
// welfare, its consumption equivalent and its share of the unrestricted
// optimum's gain (both against the point's grid benchmark, as the
// comparison table has them), the shares of couples gaining and losing
// against that benchmark, the check of all pairs' incentive conditions and
// the budget, the transfer, and the schedule's rates and thresholds.
// Without a regime the rows are as they were.  A sweep's points run in
// processes of their own, so the optimiser runs on one thread per point
// (its result does not depend on the number of threads).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "model/economy.hpp"
#include "model/linear_benchmark.hpp"
#include "sweep/sweep_file.hpp"

#include <nlohmann/json.hpp>

namespace coupletax {

// Whether this build can evaluate regimes (src/regime is built where NLopt
// is found).
bool sweeps_take_regimes();

// Parses sweep.regime_text (read from sweep.regime_file) and sets
// sweep.regime_columns; "" or one line: the regime file's own
// `FILE:LINE: KEY: problem`.
std::string read_sweep_regime(Sweep& sweep);

// Sets the row's regime columns for the point's economy; `benchmark` is the
// point's grid benchmark, `optimum_welfare` the optimum's welfare at the
// point or NaN when it did not solve (the share is then left empty).
// Writes one line about the regime to `out`.
void add_regime_figures(nlohmann::ordered_json& row, const Sweep& sweep, const Economy& economy,
                        const LinearBenchmark& benchmark, double optimum_welfare,
                        std::ostream& out);

}  // namespace coupletax
