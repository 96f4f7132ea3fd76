// What the report shows, independent of how it is shown: the verdict, the
// lines of the verification, the comparison table and the grids.  The
// terminal and the HTML renderers lay out the same pieces, so the two never
// disagree about a figure or its wording.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "report/report.hpp"

namespace coupletax {

enum class ValueStyle {
    amount,   // consumption, earnings, tax: three decimals
    hours,    // share of the time endowment: three decimals
    rate,     // a share shown in percent, one decimal
    utility,  // a utility difference: three decimals
};

// A grid cell: compact text for a finite value (callers show NaN as a dash).
std::string format_cell(double value, ValueStyle style);

enum class ColourScale {
    sequential,  // low to high
    diverging,   // centred on zero: negative and positive in two hues
};

struct GridView {
    std::string id;  // for the HTML page
    std::string title;
    std::string note;
    std::string corner;  // the terminal's label above the row labels
    std::string row_axis;
    std::string column_axis;
    std::vector<std::string> row_labels;
    std::vector<std::string> column_labels;
    std::vector<std::vector<double>> values;  // [row][column], NaN where undefined
    ValueStyle style = ValueStyle::amount;
    ColourScale scale = ColourScale::sequential;
};

// The grids of the summary: tax, average rate, both marginal rates and the
// utility gain over the benchmark.
std::vector<GridView> terminal_grids(const Report& report);

// The heatmaps of one allocation: consumption, both spouses' hours, tax,
// average rate and both marginal rates.  `prefix` keeps the ids apart.
std::vector<GridView> allocation_grids(const Allocation& allocation,
                                       const AllocationAnalysis& analysis, std::string_view prefix);
GridView utility_gain_grid(const Report& report);

std::string verdict_line(const AllocationAnalysis& analysis);

struct VerificationLine {
    std::string label;
    std::string text;
    std::vector<std::string> continuation;
};
std::vector<VerificationLine> verification_lines(const AllocationAnalysis& analysis);

struct ComparisonRow {
    std::string label;
    std::string result;
    std::string benchmark;
    std::string change;
};
std::vector<ComparisonRow> comparison_rows(const Report& report);

// "Linear benchmark: husband's rate 28%, ..." and the welfare gain in
// consumption terms.
std::string benchmark_line(const Report& report);
std::string welfare_gain_line(const Report& report);

}  // namespace coupletax
