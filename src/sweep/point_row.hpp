// One point's row of figures: the parameters, the linear benchmark and the
// optimum's welfare and gain, the marginal value of public funds, each
// spouse's jointness, participation, pooling and binding conditions, and
// the solver's status, iterations and time.  The same figures as a single
// solve of the point's economy shows (coupletax-optimum --model): taken from
// the analysis of the allocation as its file writes it (for an economy file
// in round-trip form, optimum/wedge_pattern.hpp), never worked out a second
// way.
#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/allocation_analysis.hpp"
#include "optimum/optimum_run.hpp"
#include "sweep/sweep_file.hpp"

namespace coupletax {

using Row = nlohmann::ordered_json;

// The table's columns in order: point, the parameters' paths, then the
// figures (the names of the keys of every row), the regime's last when the
// sweep names one.
std::vector<std::string> row_columns(const Sweep& sweep);

// Why a run's allocation is not the point's optimum, or "" when it is (the
// conditions coupletax-optimum writes a file under).
std::string run_failure(const OptimumRun& run);

struct PointContext {
    std::size_t point = 0;
    std::vector<double> values;  // the parameters' values
    std::string economy_name;
    std::string economy_hash;
    std::optional<std::size_t> warm_start;  // the point whose optimum it started from
};

// A row with the point's parameters, economy and warm start and every
// figure null.
Row empty_row(const Sweep& sweep, const PointContext& context);

// The row of a solve; status "solved", or "failed" with the reason and
// whatever figures the run has.
Row row_of_run(const Sweep& sweep, const PointContext& context, const OptimumRun& run);

// The row of a point that has no run to show (the worker died), with the
// reason.
Row failed_row(const Sweep& sweep, const PointContext& context, const std::string& reason);

bool row_solved(const Row& row);

// Whether the row is the given point's: an object whose point number and
// parameters' values are the point's, so that a row copied by hand to
// another point's file (or left from a folder's earlier life) is not taken
// for that point's.
bool row_belongs(const Row& row, const Sweep& sweep, std::size_t point);

// The row in the point's file, when the file holds a row of that point.
std::optional<Row> point_row(const Sweep& sweep, const std::filesystem::path& folder,
                             std::size_t point);

}  // namespace coupletax
