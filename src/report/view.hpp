// What the report shows, independent of how it is shown: the verdict, the
// lines of the verification, the comparison table, the sentences on
// jointness, participation, pooling and gains, and the grids.  The terminal
// and the HTML renderers lay out the same pieces, so the two never disagree
// about a figure or its wording.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "drawing/grid_view.hpp"
#include "drawing/svg_plot.hpp"
#include "report/report.hpp"

namespace coupletax {

// A type's mark in the binding map, from its bits (binding_map.hpp): L, H
// and D for the directions it binds towards between different bundles, =
// for a pooled pair, "·" for none.
std::string binding_mark(unsigned bits);

// The grids of the summary: tax, average rate, both wedges, the utility
// gain over the benchmark, then the secondary tax-change ratios.
std::vector<GridView> terminal_grids(const Report& report);

// The heatmaps of one allocation: consumption, both spouses' hours, tax,
// average rate, both wedges and both tax-change ratios.  `prefix` keeps
// the ids apart.
std::vector<GridView> allocation_grids(const AllocationAnalysis& analysis, std::string_view prefix);
GridView utility_gain_grid(const Report& report);

// A couple that earns next to nothing has an average rate of a transfer
// over almost nothing (-7,849 % at earnings of 0.0027): the maps of the
// average rate leave out couples earning less than this share of the mean
// couple's earnings, and say so; the summary and the exports keep them.
inline constexpr double LOW_EARNINGS_SHARE = 0.1;
// The earnings below which a couple is left out of those maps.
double low_earnings_limit(const std::vector<TypeFigures>& figures);
// The note of such a map: "(—: ... N couples ...)".
std::string low_earnings_note(int left_out, double limit);

// The average rate T / (y1 + y2) against the couple's income y1 + y2, one
// line per husband's class (his wage `husband_wage[i]`) along the wife's
// classes, for an allocation of any economy; couples below `limit`
// (low_earnings_limit) are left out, as on the maps.
LinePlot average_rate_plot(const std::vector<TypeFigures>& figures,
                           const std::vector<double>& husband_wage, int wife_classes, double limit,
                           std::string id, const std::string& source);

// Binding incentive conditions per type: "L" tempted by a neighbour with
// lower wages, "H" by one with higher wages, "D" by a mixed diagonal one,
// "·" none binds.
MarkGridView binding_grid(const AllocationAnalysis& analysis, std::string id);

std::string verdict_line(const AllocationAnalysis& analysis);

struct VerificationLine {
    std::string label;
    std::string text;
    std::vector<std::string> continuation;
};
// The feasibility, incentive and budget checks under `rules`.
std::vector<VerificationLine> verification_lines(const AllocationAnalysis& analysis,
                                                 const AnalysisRules& rules);

// A table of figures side by side: without a comparison the columns are
// the result, the benchmark and the change; with one, the result, OTHER
// and the benchmark.
struct FigureRow {
    std::string label;
    std::vector<std::string> values;
};
// Values fit a column of this width.
inline constexpr std::size_t FIGURE_WIDTH = 13;
std::vector<std::string> comparison_columns(const AllocationComparison* comparison);
std::vector<FigureRow> comparison_rows(const Report& report,
                                       const AllocationComparison* comparison = nullptr);
// Participation counts, the number of distinct bundles, binding conditions
// by direction and the spread of gains, in the same columns.
std::vector<FigureRow> structure_rows(const Report& report,
                                      const AllocationComparison* comparison = nullptr);

// "Linear benchmark: husband's rate 28%, ..." and the welfare gain in
// consumption terms.
std::string benchmark_line(const Report& report);
std::string welfare_gain_line(const Report& report);
// Which precision the figures have: the result file's six decimals, or
// the computed doubles of an economy file's allocation.
std::string precision_line(const Report& report);
// The economy in two lines: its name, types and couples, and its wages,
// "husband's wage 0.2 i, wife's wage 0.1 j, i, j = 1..10".
std::vector<std::string> economy_lines(const Economy& economy);
// "result.txt reaches 87.3% of OTHER's welfare gain over the benchmark".
std::string gain_share_line(const Report& report, std::string_view file_label,
                            const AllocationComparison& comparison);

// One sentence each on how the wife's wedge moves with her husband's class
// and income, and the husband's with his wife's.
std::vector<std::string> jointness_sentences(const AllocationAnalysis& analysis);
// The steps of one spouse's wedge line by line: for each of the spouse's
// own classes, how many steps along the other spouse's classes fall, rise
// and stay.
struct StepTable {
    std::string title;
    std::string class_label;  // "wife's class j"
    std::vector<int> fall;    // [own class - 1]
    std::vector<int> rise;
    std::vector<int> stay;
    std::vector<std::string> correlation;  // the rank correlation within the class, "—" if none
};
std::vector<StepTable> jointness_tables(const AllocationAnalysis& analysis);

// The types that share a bundle, as sentences of at most `width` columns.
std::vector<std::string> pooling_lines(const AllocationAnalysis& analysis, std::size_t width);
// Who gains and who loses against the benchmark, and where most.
std::string gains_sentence(const Report& report);
// The same of any economy's allocation; `who` counts them ("couples" where
// every type is one couple, else "types").
std::string gains_sentence(const GainDistribution& gains, std::string_view who);

// The two findings lines of a comparison, as an economy file's summary
// gives them one to a line: "compared with: OTHER, verification passed,
// welfare W (gain over the benchmark G)" and "gain share: FILE reaches S %
// of the other file's gain over the benchmark" ("—" where not defined).
std::vector<std::string> comparison_findings(std::string_view file_label,
                                             std::string_view other_label, bool other_verified,
                                             double other_welfare, double other_gain,
                                             double gain_share);

// What a file is, for captions: "the program's result" for the program's
// own file name, "the exact optimum" for the optimum tool's, else the file
// name without its directory.
std::string file_role(std::string_view file_label);

// One spouse's wages, [0] unused, as the figures of an analysis give them.
std::vector<double> spouse_wages(const AllocationAnalysis& analysis, bool husband);
// The step of wages that are each class times one step (class_wage, as the
// built-in economy's), else 0.
double wage_step(const std::vector<double>& wages);

// The labels of one spouse's wages ([0] unused): one decimal where the
// wages have one (0.2 .. 2.0), else three digits.
std::vector<std::string> wage_labels(const std::vector<double>& wages);
// The HTML maps label their rows and columns with the wages of the
// analysis' economy instead of the class numbers; step grids keep their
// steps.
void label_with_wages(GridView& grid, const AllocationAnalysis& analysis);
void label_with_wages(MarkGridView& grid, const AllocationAnalysis& analysis);

// Whether the planner's welfare is the plain sum of utilities (one couple
// of each type, unit weights, no aversion), as for the built-in economy.
bool sum_of_utilities(const Economy& economy);

// `a` minus `b` cell by cell, a diverging map; no value where either has
// none or is a bound.
GridView difference_grid(const GridView& a, const GridView& b, std::string id, std::string title);

// The utility gain of each type as a consumption equivalent: the share by
// which its benchmark consumption would have to rise to give the same gain,
// exp(gain) - 1 (with log utility in consumption), in percent.
GridView consumption_equivalent_grid(const Report& report);

// The masses of the economy's types, for an economy that gives them.
GridView mass_grid(const Report& report);

// One line each: participation against the benchmark (in types, and the
// shares of couples by mass), and the verification in brief.
std::string participation_sentence(const Report& report);
std::string verification_summary(const AllocationAnalysis& analysis);

// The result file's default name, "夫婦の最適所得税.txt", is Japanese; a
// reader without a Japanese font sees boxes.  For a label that contains
// that name, this gives it in Latin letters with its meaning; "" otherwise.
std::string file_name_in_latin(std::string_view file_label);

}  // namespace coupletax
