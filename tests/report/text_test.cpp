// The terminal summary: 80 columns whatever the figures, the wedges as the
// marginal rates, and the comparison with another file.

#include <gtest/gtest.h>

#include <sstream>

#include "analysis/format.hpp"
#include "report/view.hpp"
#include "report_fixtures.hpp"
#include "result_file/result_parser.hpp"

namespace coupletax {
namespace {

using testing::benchmark;
using testing::builtin_wages;
using testing::columns_of;
using testing::program_result_bytes;

// Checks the rendered summary as plain text, the way a reader meets it. Each test builds a report
// with make_report from the built-in wages, an allocation and the benchmark, passes it to
// render_text, and then walks the lines or searches the whole string. The small helpers split the
// text, count tokens and spell out the labels by which grid rows are recognised. The allocation
// comes back by value, so a test can alter its figures without changing another test's input.
Allocation program_allocation() {
    const ParsedResult parsed = parse_result_text(program_result_bytes());
    EXPECT_TRUE(parsed.ok);
    return parsed.allocation;
}

// Blank lines inside the text are kept as empty strings, while a final line end adds no extra
// entry, because getline stops at the end of the stream.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Counts runs of non-blank characters, so padding of any width is ignored and two cells that run
// together count as one.
std::size_t tokens_of(const std::string& line) {
    std::istringstream in(line);
    std::size_t n = 0;
    for (std::string token; in >> token;) ++n;
    return n;
}

// Gives ten class labels and nine step labels, since no step leads into class 1: k = 2 adds both
// the label of class 2 and the one for 1→2.
std::vector<std::string> grid_labels() {
    std::vector<std::string> labels;
    for (int k = 1; k <= CLASS_COUNT; ++k) {
        // The space after the number is part of the label, so a line with another character
        // directly after the digit does not match.
        labels.push_back(pad_left(std::to_string(k), 5) + " ");
        if (k > 1) labels.push_back(pad_left(std::to_string(k - 1) + "→" + std::to_string(k), 5));
    }
    return labels;
}

// A file with absurd figures still gives a summary whose tables keep their
// columns: every table row is as wide as the header, every grid row has
// its label and ten cells apart.
TEST(ReportText, AbsurdFiguresKeepEveryColumnApart) {
    // Indices run from 1 to 10 as the classes do. The altered figures cover both signs, all three
    // arrays and the last corner [10][10].
    Allocation absurd = program_allocation();
    absurd.consumption[3][3] = 1e15;
    absurd.husband_income[7][2] = 2.5e17;
    absurd.wife_income[9][9] = -3e16;
    absurd.consumption[10][10] = 123456789.25;
    const Report report = make_report(builtin_wages(), absurd, benchmark());
    const std::string text = render_text(report, "absurd.txt");
    // Table rows are recognised by their beginning: two spaces of indent and the label padded to
    // 34 columns. Taking the labels from the report's own rows keeps this list in step with what
    // is rendered.
    std::vector<std::string> row_starts;
    for (const auto& rows : {comparison_rows(report), structure_rows(report)}) {
        for (const FigureRow& row : rows) row_starts.push_back("  " + pad_right(row.label, 34));
    }
    std::size_t table_rows = 0;
    std::size_t grid_rows = 0;
    for (const std::string& line : lines_of(text)) {
        // Width is counted in columns, not bytes, because characters such as → or Δ take several
        // bytes in UTF-8 but one column.
        EXPECT_LE(columns_of(line), 80u) << line;
        for (const std::string& start : row_starts) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test.
            if (line.rfind(start, 0) == 0) {
                // Indent, label and three figures of 14 columns each make 78, which stays within
                // the limit of 80.
                EXPECT_EQ(columns_of(line), 2u + 34u + 3u * 14u) << line;
                ++table_rows;
            }
        }
        // Grid rows: a class label or a step label in five columns, then
        // the cells.
        for (const std::string& label : grid_labels()) {
            // The length condition leaves out short lines that merely begin like a label.
            if (line.rfind(label, 0) == 0 && line.size() > 40) {
                EXPECT_GE(tokens_of(line), 10u) << line;
                ++grid_rows;
            }
        }
    }
    // The checks above run only on rows that were recognised. Without these counts, a changed
    // label would let the test pass with nothing checked.
    EXPECT_GT(table_rows, 15u);
    EXPECT_GT(grid_rows, 50u);
    EXPECT_EQ(text.find("00000000000"), std::string::npos) << "no long runs of digits";
}

TEST(ReportText, ShowsWedgesFirstAndTheTaxChangeRatiosAsSecondary) {
    const Report report = make_report(builtin_wages(), program_allocation(), benchmark());
    const std::string text = render_text(report, "result.txt");
    const std::size_t husband = text.find("Husband's marginal tax rate (wedge) 1 − c / (w1 − y1)");
    const std::size_t wife = text.find("Wife's marginal tax rate (wedge) 1 − c / (w2 − y2)");
    const std::size_t secondary = text.find("Secondary: couple's tax change per unit");
    // npos is the largest size_t, so a missing secondary heading would satisfy both order checks
    // below. Presence must be asserted first.
    ASSERT_NE(husband, std::string::npos);
    ASSERT_NE(wife, std::string::npos);
    ASSERT_NE(secondary, std::string::npos);
    EXPECT_LT(husband, secondary);
    EXPECT_LT(wife, secondary);
    EXPECT_EQ(text.find("marginal rate ΔT"), std::string::npos) << "ΔT/Δy is not called a rate";
    EXPECT_NE(text.find("≥"), std::string::npos) << "non-workers' bounds";
    // Only the presence of these pieces is checked, not their order or how often they occur.
    for (const char* piece :
         {"Both spouses work", "Only the husband works", "Only the wife works", "Neither works",
          "Distinct bundles", "Binding: lower-wage neighbour", "The wife's marginal rate",
          "The husband's marginal rate", "couples gain",
          "Binding incentive conditions: ", "L, a neighbour with lower wages", "pooled pairs"}) {
        EXPECT_NE(text.find(piece), std::string::npos) << piece;
    }
}

TEST(ReportText, ComparisonShowsBothFilesBesideTheBenchmarkAndTheShareOfTheGain) {
    const Report report = make_report(builtin_wages(), program_allocation(), benchmark());
    Allocation better = program_allocation();
    // Incomes stay the same and one type consumes more, so this file has the larger gain and the
    // first file's share of it falls below 1.
    better.consumption[1][1] += 0.001;  // a little better for one couple
    const AllocationComparison comparison =
        compare_reports(report, make_report(builtin_wages(), better, benchmark()), "other.txt");
    const std::string text = render_text(report, "result.txt", &comparison);
    EXPECT_NE(text.find("Compared with other.txt: verification "), std::string::npos);
    // The header is a blank label field followed by three right-aligned names of 14 columns each,
    // 78 columns in all. The closing line end makes sure that nothing follows "benchmark".
    const std::string header = "  " + std::string(34, ' ') +
                               "        result         other"
                               "     benchmark\n";
    EXPECT_NE(text.find(header), std::string::npos) << text.substr(0, 2000);
    EXPECT_NE(text.find("Welfare gain over the benchmark"), std::string::npos);
    // The expected percentage is formatted from comparison.gain_share itself, so this pins the
    // wording and the direction of the comparison, not the size of the share.
    EXPECT_NE(text.find("result.txt reaches " +
                        format_to_fit(comparison.gain_share * 100.0, 1, FIGURE_WIDTH) +
                        "% of the welfare gain of other.txt"),
              std::string::npos);
    EXPECT_LT(comparison.gain_share, 1.0);
    EXPECT_NE(text.find("The other file (other.txt):"), std::string::npos);
}

}  // namespace
}  // namespace coupletax
