// The comparison of tax regimes for one economy: the unrestricted optimum
// (read from the optimum's file for the economy) and the best regime of each
// base and number of brackets, each with its welfare, its consumption
// equivalent and its share of the unrestricted gain, both against the
// economy's grid benchmark (the best linear tax on the program's 10-40 %
// grid, the optimum tool's comparator), the marginal rates, and who gains
// and who loses against that benchmark.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "analysis/allocation_analysis.hpp"  // consumption_equivalent, the one the report uses
#include "model/linear_benchmark.hpp"
#include "model/type_grid.hpp"
#include "regime/optimise.hpp"

namespace coupletax {

struct GainsAndLosses {
    double gaining = 0.0;  // share of couples (by mass) whose utility rises by more than 1e-9
    double losing = 0.0;   // ... falls by more than 1e-9
};
GainsAndLosses gains_and_losses(const TypeGrid& benchmark, const TypeGrid& allocation);

struct ComparisonRow {
    std::string label;  // "joint, 2 brackets", "unrestricted optimum", ...
    std::string
        base;  // "individual", "individual by gender", "joint", "splitting", "", "linear grid"
    int brackets = 0;  // 0 for the optimum
    std::optional<TaxSchedule> schedule;
    double welfare = 0.0;
    double consumption_equivalent = 0.0;
    double share = 0.0;  // of the optimum's gain; NaN without the optimum
    GainsAndLosses gains;
    int starts_at_best = 0;  // of the optimiser's local searches
    int starts = 0;
    bool verified = false;  // all pairs' incentive conditions and the budget
};

struct Comparison {
    LinearBenchmark benchmark;
    double benchmark_welfare = 0.0;
    bool benchmark_at_edge = false;
    std::optional<double> optimum_welfare;
    std::vector<ComparisonRow> rows;  // the grid benchmark, the optimum, then the regimes
};

struct ComparisonRequest {
    int most_brackets = 4;
    std::optional<TypeGrid> optimum;  // the optimum's allocation, if read
    OptimiseOptions options;
};

Comparison compare_regimes(const Economy& economy, const ComparisonRequest& request);

// A row of a regime already found (its optimiser's result).
ComparisonRow regime_row(const std::string& label, const std::string& base, int brackets,
                         const RegimeEvaluation& e, const Comparison& c);

// Whether a linear benchmark's best pair lies on the 10-40 % grid's edge;
// the text names the spouse and the rate ("" when neither does).
std::string grid_edge_note(const LinearBenchmark& benchmark);

std::string comparison_summary(const Comparison& c);
std::string comparison_csv(const Comparison& c);
std::string comparison_json(const Comparison& c);

// "0.35, 0.13" and the like.
std::string list_of(const std::vector<double>& values);
// The schedule in words, one line per spouse for a schedule by gender.
std::string schedule_text(const TaxSchedule& s, bool gender_based);

}  // namespace coupletax
