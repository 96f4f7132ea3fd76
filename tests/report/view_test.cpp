// The pieces both renderers show: cells, bounds, sentences and tables.

#include "report/view.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "analysis/format.hpp"
#include "report_fixtures.hpp"
#include "result_file/result_parser.hpp"

namespace coupletax {
namespace {

using testing::benchmark;
using testing::benchmark_allocation;
using testing::builtin_wages;
using testing::columns_of;
using testing::program_result_bytes;

// Tests the building blocks of a report before any renderer puts them together: cells, wedge
// grids, jointness sentences, step tables, pooling lines and file names. Two inputs serve most
// tests: the benchmark, whose uniform wedge makes the expected text easy to state, and the
// program's result file, which is parsed first and then analysed. Some expectations are fixed
// text; others are built from counts in the same analysis, so that sentences and tables must agree
// with the figures behind them. A parse is asserted to be ok before its allocation is used.
TEST(ReportView, CellsNeverExceedTheirWidth) {
    // Decimals give way as an amount grows: 0.1234 keeps three, 123.456 two, -99999.4 none, and
    // 1e15 turns to a power of ten with a one-digit mantissa, so -1.5e15 becomes -2e15. Rates are
    // shown in percent: 1.958 gives 195.8 and 1e17 gives 1e19. A tiny negative rate rounds to 0.0
    // without a minus sign.
    const struct {
        double value;
        ValueStyle style;
        const char* expected;
    } cases[] = {
        {0.1234, ValueStyle::amount, "0.123"},   {-12.3456, ValueStyle::amount, "-12.35"},
        {123.456, ValueStyle::amount, "123.46"}, {-99999.4, ValueStyle::amount, "-99999"},
        {1e15, ValueStyle::amount, "1e15"},      {-1.5e15, ValueStyle::amount, "-2e15"},
        {1.958, ValueStyle::rate, "195.8"},      {-0.00001, ValueStyle::rate, "0.0"},
        {-47.0, ValueStyle::rate, "-4700"},      {1e17, ValueStyle::rate, "1e19"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        const std::string text = format_cell(c.value, c.style);
        EXPECT_EQ(text, c.expected);
        // Bytes equal columns here because the expected cells are plain ASCII.
        EXPECT_LE(text.size(), CELL_CHARACTERS);
    }
}

TEST(ReportView, WedgeGridsShowBoundsForNonWorkersAndTheSecondaryFigureIsNamedSo) {
    // The second argument is the prefix of the grid ids, which is why the wife's grid is looked up
    // as "b-wife-wedge" below.
    const std::vector<GridView> grids = allocation_grids(benchmark().analysis, "b-");
    const Allocation& a = benchmark_allocation();
    int bounds = 0;
    for (const GridView& g : grids) {
        if (g.id == "b-wife-wedge") {
            EXPECT_NE(g.title.find("marginal tax rate (wedge)"), std::string::npos);
            for (int i = 1; i <= CLASS_COUNT; ++i) {
                for (int j = 1; j <= CLASS_COUNT; ++j) {
                    // Allocations count classes from 1, grid cells from 0: type (3,7) is in row 2,
                    // column 6.
                    const auto r = static_cast<std::size_t>(i - 1);
                    const auto k = static_cast<std::size_t>(j - 1);
                    const std::string text = cell_text(g, r, k);
                    // Positive income is what makes a wife a worker here. Her wedge is an exact
                    // figure, 12.0 percent for each working wife of the benchmark; a wife without
                    // income gets a bound, marked at the start of the cell.
                    if (a.wife_income[i][j] > 0.0) {
                        EXPECT_EQ(text, "12.0");
                    } else {
                        ++bounds;
                        EXPECT_EQ(text.rfind(BOUND_MARK, 0), 0u) << text;
                    }
                }
            }
        }
        // The title must open with the word that ranks the figure as secondary, and the note must
        // contain a negation saying what it is not.
        if (g.id.find("tax-change") != std::string::npos) {
            EXPECT_EQ(g.title.rfind("Secondary: ", 0), 0u) << g.title;
            EXPECT_NE(g.note.find("not "), std::string::npos) << g.note;
        }
    }
    // Of the 100 types, 48 wives do not work and 52 do, the same 52 that the jointness sentence
    // names. The count also fails if no grid had the expected id, in which case it would still be
    // 0.
    EXPECT_EQ(bounds, 48);
}

TEST(ReportView, JointnessSentencesGiveTheDirectionAndTheFigures) {
    // The wife's sentence comes first and the husband's second; the indices below rely on that
    // order.
    const std::vector<std::string> linear = jointness_sentences(benchmark().analysis);
    ASSERT_EQ(linear.size(), 2u);
    // All 8 classes that can be followed are flat, as a uniform wedge requires, so the sentence
    // must deny any dependence instead of choosing a direction.
    EXPECT_EQ(
        linear[0].rfind("The wife's marginal rate does not depend on her husband's income: of the "
                        "8 wife classes along which it can be followed (own class fixed), it falls "
                        "along 0, rises along 0, is flat along 8",
                        0),
        0u)
        << linear[0];
    // A rank correlation needs differing values. With all wedges tied there is no ranking, and the
    // sentence has to say so instead of printing a number.
    EXPECT_NE(linear[0].find("not defined: the 52 working wives' wedges are all equal"),
              std::string::npos)
        << linear[0];

    const ParsedResult parsed = parse_result_text(program_result_bytes());
    ASSERT_TRUE(parsed.ok);
    const Report report = make_report(builtin_wages(), parsed.allocation, benchmark());
    const SpouseJointness& h = report.result.jointness.husband;
    const std::string husband = jointness_sentences(report.result)[1];
    // These counts are read from the analysis, so the sentence is tied to its source. The fixed
    // text further down pins the result itself.
    EXPECT_NE(husband.find(std::to_string(h.steps.fall) + " fall, " + std::to_string(h.steps.rise) +
                           " rise, " + std::to_string(h.steps.stay) + " stay within 0.1 point"),
              std::string::npos)
        << husband;
    // The program's result: the husband's wedge falls along six of his
    // classes and rises along none; pooled, -0.639.
    EXPECT_EQ(husband.rfind("The husband's marginal rate falls as his wife earns more: of the 10 "
                            "husband classes along which it can be followed (own class fixed), it "
                            "falls along 6, rises along 0",
                            0),
              0u)
        << husband;
    // The pooled figure must come with its caveat: husbands of different classes differ in their
    // own wage too, so it is not the same evidence as the class-by-class counts.
    EXPECT_NE(husband.find("Pooled over all husband classes, which mixes in the effect of the "
                           "husband's own wage, the rank correlation with her income is " +
                           format_fixed(h.rank_correlation, 3) + " over " +
                           std::to_string(h.workers) + " working husbands."),
              std::string::npos)
        << husband;
}

TEST(ReportView, StepTablesAddUpToTheJointnessCounts) {
    const ParsedResult parsed = parse_result_text(program_result_bytes());
    ASSERT_TRUE(parsed.ok);
    const AllocationAnalysis a = analyse_allocation(builtin_wages(), parsed.allocation);
    const std::vector<StepTable> tables = jointness_tables(a);
    ASSERT_EQ(tables.size(), 2u);
    // Pointers in the pairs avoid copying the tables and the analysis. The pairing also fixes the
    // order: wife's table first, husband's second.
    for (const auto& [table, spouse] :
         {std::pair{&tables[0], &a.jointness.wife}, std::pair{&tables[1], &a.jointness.husband}}) {
        // Asserted, because the loop below indexes up to 9 and a shorter vector would be read past
        // its end.
        ASSERT_EQ(table->fall.size(), 10u);
        int fall = 0;
        int rise = 0;
        int stay = 0;
        for (std::size_t k = 0; k < 10; ++k) {
            fall += table->fall[k];
            rise += table->rise[k];
            stay += table->stay[k];
            // Nine steps per line at most, one per pair of adjacent classes.
            EXPECT_LE(table->fall[k] + table->rise[k] + table->stay[k], 9);
        }
        // Summed over the ten lines, each kind of step must equal the total that the jointness
        // sentence quotes, so table and text cannot disagree.
        EXPECT_EQ(fall, spouse->steps.fall);
        EXPECT_EQ(rise, spouse->steps.rise);
        EXPECT_EQ(stay, spouse->steps.stay);
    }
    EXPECT_EQ(tables[0].class_label, "wife's class j");
}

TEST(ReportView, PoolingLinesNameTheGroupsWithinTheWidthAndSplitNone) {
    const ParsedResult parsed = parse_result_text(program_result_bytes());
    ASSERT_TRUE(parsed.ok);
    const AllocationAnalysis result = analyse_allocation(builtin_wages(), parsed.allocation);
    for (const AllocationAnalysis* a : {&benchmark().analysis, &result}) {
        // The second argument is the greatest width of a line in columns.
        const std::vector<std::string> lines = pooling_lines(*a, 78);
        std::string all;
        for (const std::string& line : lines) {
            EXPECT_LE(columns_of(line), 78u) << line;
            // Each group is written in square brackets. Equal numbers of opening and closing
            // brackets on every line show that no line break falls inside a group.
            EXPECT_EQ(testing::count_of(line, "["), testing::count_of(line, "]")) << line;
            // The lines are joined with spaces so that the opening phrase is found even if it
            // wraps onto a second line.
            all += line + " ";
        }
        const Pooling& p = a->pooling;
        EXPECT_EQ(
            all.rfind(std::to_string(p.distinct_bundles) + " distinct bundles among 100 types", 0),
            0u);
        // One opening bracket per shared bundle: no group is dropped when the lines are filled,
        // and none is listed twice.
        EXPECT_EQ(testing::count_of(all, "["), p.shared.size());
    }
}

TEST(ReportView, FileNameInLatinForTheProgramsAndTheOptimumsFiles) {
    // The directory and the .txt ending do not affect the answer. The longer name, with its suffix
    // given as UTF-8 bytes, gets its own reading, and a name of neither kind gives an empty
    // string.
    EXPECT_EQ(file_name_in_latin("/tmp/" + std::string(RESULT_TITLE_UTF8) + ".txt"),
              "fūfu no saiteki shotokuzei: optimal income tax of married couples");
    EXPECT_EQ(file_name_in_latin(std::string(RESULT_TITLE_UTF8) +
                                 "_\xe6\x9c\x80\xe9\x81\xa9\xe8\xa7\xa3.txt"),
              "fūfu no saiteki shotokuzei, saitekikai: optimal income tax of married couples, "
              "the exact optimum");
    EXPECT_EQ(file_name_in_latin("result.txt"), "");
}

TEST(ReportView, FilesAreCalledByWhatTheyAre) {
    // Only the two known names are replaced by a description. A name that merely starts with the
    // title, such as the one ending in _old.txt, keeps its own name without the directory, as does
    // better.txt, and "-" stays as it is.
    const struct {
        std::string label;
        const char* role;
    } cases[] = {
        {"/tmp/" + std::string(RESULT_TITLE_UTF8) + ".txt", "the program's result"},
        {std::string(RESULT_TITLE_UTF8) + "_\xe6\x9c\x80\xe9\x81\xa9\xe8\xa7\xa3.txt",
         "the exact optimum"},
        {"runs/" + std::string(RESULT_TITLE_UTF8) + "_old.txt",
         "\xe5\xa4\xab\xe5\xa9\xa6\xe3\x81\xae\xe6\x9c\x80\xe9\x81\xa9\xe6\x89\x80\xe5\xbe\x97\xe7"
         "\xa8\x8e_old.txt"},
        {"/data/better.txt", "better.txt"},
        {"-", "-"},
    };
    for (const auto& c : cases) EXPECT_EQ(file_role(c.label), c.role) << c.label;
}

}  // namespace
}  // namespace coupletax
