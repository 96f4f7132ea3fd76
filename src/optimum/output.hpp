// What the tool writes: the optimum's allocation as a file, and the summary
// of the solve on standard output.
#pragma once

#include <string>
#include <vector>

#include "optimum/optimum_run.hpp"

namespace coupletax {

// "夫婦の最適所得税_最適解.txt" (the optimal solution) for the program's
// 10 x 10 economy, in the program's result format; for any other number of
// classes "夫婦の最適所得税_最適解_NxN.csv", the report's CSV columns.  The
// name is UTF-8; the tool is built for POSIX systems only.
std::string default_output_name(int classes);
// For an economy file: "夫婦の最適所得税_最適解_<name>.csv".
std::string default_output_name(const Economy& economy);

// True when the path names the program's own result file, which the tool
// never replaces: a result and its optimum are to be read side by side.
bool is_program_result_name(const std::string& path);

// The full-precision CSV written beside the result-format file of the
// 10-class optimum: `output` without its extension, then "_10x10.csv"
// (夫婦の最適所得税_最適解_10x10.csv by default, the name other sizes'
// files have).
std::string full_precision_name(const std::string& output);

struct OptimumFiles {
    std::string error;                  // "" or one line naming the file and the problem
    std::vector<std::string> warnings;  // a directory that could not be synced
    // What the files hold, for the summary: for 10 classes, the
    // result-format file's six decimals checked as written (at zero
    // tolerance and at the report's), and where the verified point is.
    std::string summary;
};

// Writes the allocation through the one safe writer: `outputs[0]` for 10
// classes in the program's own result format (Shift_JIS, six decimals) and
// `outputs[1]` the same point at full precision as UTF-8 CSV (the report's
// columns, one row per type, with the benchmark's utility and the gain over
// it); for any other number of classes `outputs[0]` is that CSV, and for an
// economy file a CSV whose first line names the economy and its hash
// (analysis/allocation_csv.hpp), so that the report refuses it for another.
OptimumFiles write_optimum_files(const OptimumRun& run, const std::vector<std::string>& outputs);

// The summary: the solver's status, iterations and time; the sum of
// utilities and its gain over the benchmark; the start's gain and share when
// a start file was given; the budget's multiplier; the residuals; the
// verification, the binding and continuation counts; the first best; the
// wife's wedge pattern.
std::string optimum_summary(const OptimumRun& run, const std::string& start_label);

}  // namespace coupletax
