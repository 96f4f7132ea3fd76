// What the tool writes: the optimum's allocation as a file, and the summary
// of the solve on standard output.
#pragma once

#include <string>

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

// Writes the allocation: for 10 classes with the program's own writer (the
// Shift_JIS result format, replaced safely), otherwise as UTF-8 CSV (one row
// per type, with the benchmark's utility and the gain over it), written to a
// temporary file in the same directory, synced and renamed over the target.
// For an economy file the CSV's first line names the economy and its hash
// (analysis/allocation_csv.hpp), so that the report refuses it for another.
// Returns "" or one line of UTF-8 text naming the problem.
std::string write_optimum_file(const OptimumRun& run, const std::string& path);

// The summary: the solver's status, iterations and time; the sum of
// utilities and its gain over the benchmark; the start's gain and share when
// a start file was given; the budget's multiplier; the residuals; the
// verification, the binding and continuation counts; the first best; the
// wife's wedge pattern.
std::string optimum_summary(const OptimumRun& run, const std::string& start_label);

}  // namespace coupletax
