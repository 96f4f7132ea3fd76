// The HTML page: its sections, maps, plots and print styles, nothing
// loaded from outside, colour scales that hide no value, and the page as
// headless Chromium renders it.

#include <gtest/gtest.h>
#include <regex>
#include <set>

#include "report/view.hpp"
#include "report_fixtures.hpp"
#include "result_file/result_parser.hpp"

namespace coupletax {
namespace {

using testing::benchmark;
using testing::benchmark_allocation;
using testing::builtin_wages;
using testing::count_of;
using testing::exit_status_of;
using testing::program_result_bytes;
using testing::read_bytes;
using testing::run;
using testing::TemporaryDirectory;
using testing::write_bytes;

Allocation program_allocation() {
    const ParsedResult parsed = parse_result_text(program_result_bytes());
    EXPECT_TRUE(parsed.ok);
    return parsed.allocation;
}

TEST(ReportHtml, HasTheSectionsAndHeatmapsAndNothingFromOutside) {
    const Allocation parsed = program_allocation();
    Allocation broken = parsed;
    broken.consumption[2][2] += 0.05;
    for (const Allocation* a : {&parsed, static_cast<const Allocation*>(&broken)}) {
        const Report report = make_report(builtin_wages(), *a, benchmark());
        const std::string page = render_html(report, "result <1>.txt");
        for (const char* section : {"<section id=\"summary\">",
                                    "<section id=\"structure\">",
                                    "<section id=\"verification\">",
                                    "<section id=\"wedge-plots\">",
                                    "<section id=\"binding-maps\">",
                                    "<section id=\"result-maps\">",
                                    "<section id=\"benchmark-maps\">",
                                    "<section id=\"definitions\">",
                                    "<figure id=\"result-consumption\">",
                                    "<figure id=\"result-husband-hours\">",
                                    "<figure id=\"result-wife-hours\">",
                                    "<figure id=\"result-tax\">",
                                    "<figure id=\"result-average-rate\">",
                                    "<figure id=\"result-husband-wedge\">",
                                    "<figure id=\"result-wife-wedge\">",
                                    "<figure id=\"result-husband-tax-change\">",
                                    "<figure id=\"result-wife-tax-change\">",
                                    "<figure id=\"utility-gain\">",
                                    "<figure id=\"result-binding\">",
                                    "<figure id=\"benchmark-binding\">",
                                    "<figure id=\"consumption-equivalent\">",
                                    "<section id=\"findings\">",
                                    "<section id=\"cross-wedge-plots\">",
                                    "<section id=\"isotax\">",
                                    "id=\"result-wife-cross-plot\"",
                                    "id=\"result-husband-cross-plot\"",
                                    "husband&#39;s wage w1",
                                    "wife&#39;s wage w2",
                                    "result &lt;1&gt;.txt"}) {
            EXPECT_NE(page.find(section), std::string::npos) << section;
        }
        // 9 maps for the result and for the benchmark, the two gain maps,
        // two binding maps, two wedge plots each for result and benchmark,
        // the result's two cross plots, two isotax plots and two plots of
        // the average rate against income.
        EXPECT_EQ(count_of(page, "<svg"), 9u * 2 + 2 + 2 + 4 + 2 + 2 + 2);
        EXPECT_EQ(count_of(page, "<linearGradient"), 20u) << "a colour scale on every heatmap";
        EXPECT_EQ(count_of(page, "<figure class=\"plot\""), 8u);
        EXPECT_EQ(count_of(page, "<figure class=\"isotax\""), 2u);
        EXPECT_EQ(count_of(page, "<table class=\"steps\">"), 2u) << "steps per line, each spouse";
        for (const char* outside : {"<script", "://", "src=", "<link", "@import", "href="}) {
            EXPECT_EQ(page.find(outside), std::string::npos) << outside;
        }
        EXPECT_EQ(page.find("<h3>Violations</h3>") != std::string::npos, !report.result.verified());
    }
}

// Every <figure> holds its caption, and the styles keep a figure in one
// piece when printed.
TEST(ReportHtml, CaptionsStayWithTheirFiguresInPrint) {
    const Report report = make_report(builtin_wages(), program_allocation(), benchmark());
    const std::string page = render_html(report, "result.txt");
    EXPECT_NE(page.find("figure{margin:0;break-inside:avoid;page-break-inside:avoid}"),
              std::string::npos);
    EXPECT_NE(page.find("@media print"), std::string::npos);
    std::size_t figures = 0;
    for (std::size_t at = page.find("<figure"); at != std::string::npos;
         at = page.find("<figure", at + 1)) {
        const std::size_t end = page.find("</figure>", at);
        ASSERT_NE(end, std::string::npos);
        const std::size_t caption = page.find("<figcaption>", at);
        EXPECT_LT(caption, page.find("<svg", at)) << "caption first, inside the figure";
        EXPECT_LT(caption, end);
        ++figures;
    }
    EXPECT_EQ(figures, 32u);
}

TEST(ReportHtml, JapaneseFileNameAlsoInLatinLettersWithAFontFallback) {
    const Report report = make_report(builtin_wages(), program_allocation(), benchmark());
    const std::string page = render_html(report, std::string(RESULT_TITLE_UTF8) + ".txt");
    EXPECT_NE(page.find("(fūfu no saiteki shotokuzei: optimal income tax of married couples)"),
              std::string::npos);
    EXPECT_NE(page.find("\"Noto Sans CJK JP\""), std::string::npos);
    EXPECT_NE(page.find("sans-serif;"), std::string::npos);
}

// The wife's tax-change ratio of 195.8 % at (4, 3→4) lies beyond its colour
// scale: it must be marked, not pass for a value at the end of the scale.
TEST(ReportHtml, ValuesBeyondTheColourScaleAreMarkedAndTheLegendGivesTheRange) {
    const Report report = make_report(builtin_wages(), program_allocation(), benchmark());
    const std::string page = render_html(report, "result.txt");
    const std::size_t figure = page.find("<figure id=\"result-wife-tax-change\">");
    ASSERT_NE(figure, std::string::npos);
    const std::string map = page.substr(figure, page.find("</figure>", figure) - figure);
    EXPECT_NE(map.find(">195.8</text>"), std::string::npos);
    const std::size_t hover = map.find("3→4: 195.8");
    ASSERT_NE(hover, std::string::npos);
    EXPECT_EQ(map.find("% (beyond the colour scale)", hover), map.find("%", hover));
    EXPECT_GE(count_of(map, "class=\"beyond\""), 1u);
    EXPECT_NE(map.find("dashed: beyond the colour scale"), std::string::npos);
    EXPECT_NE(map.find("values of this map range from "), std::string::npos);
    EXPECT_NE(map.find(" to 195.8%"), std::string::npos);
    // Maps without values beyond their scale have no marks, even where the
    // scale is shared with one that has (the benchmark's ratios).
    for (const char* id : {"result-husband-hours", "benchmark-wife-tax-change"}) {
        const std::size_t at = page.find("<figure id=\"" + std::string(id) + "\">");
        ASSERT_NE(at, std::string::npos) << id;
        const std::string other_map = page.substr(at, page.find("</figure>", at) - at);
        EXPECT_EQ(other_map.find("beyond"), std::string::npos) << id;
    }
}

TEST(ReportHtml, WedgePlotsHaveOneLinePerClassAndAxesInIncomes) {
    const Report report = make_report(builtin_wages(), program_allocation(), benchmark());
    const std::string page = render_html(report, "result.txt");
    for (const char* id : {"result-husband-wedge-plot", "benchmark-husband-wedge-plot",
                           "result-wife-wedge-plot", "benchmark-wife-wedge-plot"}) {
        SCOPED_TRACE(id);
        const std::size_t at = page.find("id=\"" + std::string(id) + "\"");
        ASSERT_NE(at, std::string::npos);
        const std::string plot = page.substr(at, page.find("</figure>", at) - at);
        EXPECT_EQ(count_of(plot, "<g><title>"), 10u) << "one line per class of the other spouse";
        EXPECT_NE(plot.find("income y"), std::string::npos);
        EXPECT_NE(plot.find("(wage "), std::string::npos);
        EXPECT_EQ(plot.find("nan"), std::string::npos);
        EXPECT_EQ(plot.find("inf"), std::string::npos);
    }
    // Under the benchmark every working wife's point lies on one level.
    const std::size_t at = page.find("id=\"benchmark-wife-wedge-plot\"");
    const std::string plot = page.substr(at, page.find("</figure>", at) - at);
    std::set<std::string> levels;
    // The points, not the legend's markers: a point has its type in its title.
    const std::regex circle("<circle cx=\"[^\"]+\" cy=\"([^\"]+)\"[^>]*><title>type");
    for (auto it = std::sregex_iterator(plot.begin(), plot.end(), circle);
         it != std::sregex_iterator(); ++it) {
        levels.insert((*it)[1]);
    }
    EXPECT_EQ(levels.size(), 1u);
}

TEST(ReportHtml, AbsurdFiguresStayInTheirCells) {
    Allocation absurd = program_allocation();
    absurd.consumption[3][3] = 1e15;
    absurd.husband_income[7][2] = 2.5e17;
    const Report report = make_report(builtin_wages(), absurd, benchmark());
    const std::string page = render_html(report, "absurd.txt");
    const std::regex cell("class=\"cell\"[^>]*>([^<]*)</text>");
    std::size_t cells = 0;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), cell);
         it != std::sregex_iterator(); ++it) {
        EXPECT_LE(testing::columns_of((*it)[1]), CELL_CHARACTERS) << (*it)[1];
        ++cells;
    }
    EXPECT_GT(cells, 1000u);
    // The figures of the tables (every cell after a row's label).
    const std::regex row("<tr><td>[^<]*</td>(.*)</tr>");
    const std::regex figure_cell("<td>([^<]*)</td>");
    std::size_t figures = 0;
    for (auto r = std::sregex_iterator(page.begin(), page.end(), row); r != std::sregex_iterator();
         ++r) {
        const std::string row_cells = (*r)[1];
        for (auto it = std::sregex_iterator(row_cells.begin(), row_cells.end(), figure_cell);
             it != std::sregex_iterator(); ++it) {
            EXPECT_LE(testing::columns_of((*it)[1]), FIGURE_WIDTH) << (*it)[1];
            ++figures;
        }
    }
    EXPECT_GT(figures, 20u);
    EXPECT_EQ(page.find("00000000000"), std::string::npos);
}

TEST(ReportHtml, ComparisonAddsTheOtherFilesPlotsAndMaps) {
    const Report report = make_report(builtin_wages(), program_allocation(), benchmark());
    const AllocationComparison comparison = compare_reports(
        report, make_report(builtin_wages(), benchmark_allocation(), benchmark()), "linear.txt");
    const std::string page = render_html(report, "result.txt", &comparison);
    for (const char* piece :
         {"<section id=\"compared-maps\">", "id=\"other-husband-wedge-plot\"",
          "id=\"other-wife-wedge-plot\"", "<figure id=\"other-binding\">", "<li id=\"gain-share\">",
          "<th>linear.txt</th>", "<figure id=\"difference-wife-wedge\">",
          "<figure id=\"other-wife-wedge\">", "id=\"other-wife-cross-plot\"",
          "id=\"other-isotax\""}) {
        EXPECT_NE(page.find(piece), std::string::npos) << piece;
    }
}

// The SVG of the figure with this id.
std::string figure_with_id(const std::string& page, const std::string& id) {
    const std::size_t at = page.find("<figure class=\"plot\" id=\"" + id + "\"");
    if (at == std::string::npos) return "";
    return page.substr(at, page.find("</figure>", at) - at);
}

// The labels of a plot's vertical axis.
std::vector<std::string> y_ticks(const std::string& figure) {
    std::vector<std::string> ticks;
    const std::regex tick("<text x=\"56\" y=\"[0-9.]+\" text-anchor=\"end\">([^<]*)</text>");
    for (auto m = std::sregex_iterator(figure.begin(), figure.end(), tick);
         m != std::sregex_iterator(); ++m) {
        ticks.push_back((*m)[1]);
    }
    return ticks;
}

// With --compare, the plots of one spouse share one vertical axis (the
// result's -4..12 beside the optimum's -10..40 made a wiggle look like a
// 30-point fall), the other file's own gain maps are shown beside the
// file's, and who gains and who loses is among the findings.
TEST(ReportHtml, ComparedPlotsShareTheirAxisAndBothGainMapsAreShown) {
    const ParsedResult optimum = parse_result_text(
        read_bytes(std::filesystem::path(COUPLETAX_TEST_DATA) / "optimum_result.txt"));
    ASSERT_TRUE(optimum.ok);
    const Report report = make_report(builtin_wages(), program_allocation(), benchmark());
    const AllocationComparison comparison = compare_reports(
        report, make_report(builtin_wages(), optimum.allocation, benchmark()), "optimum.txt");
    const std::string page = render_html(report, "result.txt", &comparison);
    for (const char* spouse : {"wife", "husband"}) {
        for (const char* kind : {"-cross-plot", "-wedge-plot"}) {
            const std::string id = std::string(spouse) + kind;
            const std::vector<std::string> own = y_ticks(figure_with_id(page, "result-" + id));
            ASSERT_FALSE(own.empty()) << id;
            EXPECT_EQ(y_ticks(figure_with_id(page, "other-" + id)), own) << id;
        }
    }
    for (const char* piece :
         {"<figure id=\"utility-gain\">", "<figure id=\"other-utility-gain\">",
          "<li class=\"gains\">Against the benchmark 96 couples gain, 4 lose"}) {
        EXPECT_NE(page.find(piece), std::string::npos) << piece;
    }
    EXPECT_EQ(count_of(page, "<li class=\"gains\">"), 2u);
}

// The optimum's couple (1,1) earns 0.0027 and has an average rate of
// -7,849 %: the average-rate maps leave such couples out and say how many,
// so that a scale fitted to them does not wash out the taxpayers' 1-16 %.
TEST(ReportHtml, AverageRateMapsLeaveOutCouplesWithAlmostNoIncome) {
    const ParsedResult optimum = parse_result_text(
        read_bytes(std::filesystem::path(COUPLETAX_TEST_DATA) / "optimum_result.txt"));
    ASSERT_TRUE(optimum.ok);
    const Report report = make_report(builtin_wages(), optimum.allocation, benchmark());
    const std::string page = render_html(report, "optimum.txt");
    const std::size_t at = page.find("<figure id=\"result-average-rate\">");
    ASSERT_NE(at, std::string::npos);
    const std::string map = page.substr(at, page.find("</figure>", at) - at);
    EXPECT_EQ(map.find("-7849"), std::string::npos);
    EXPECT_NE(map.find("5 couples left out"), std::string::npos) << map.substr(0, 600);
}

// The page of an economy of another size: 6 husband classes by 12 wife
// classes, every map 72 cells with the economy's own wages on its axes,
// one line per own class in the cross plots, and the masses in a map.
TEST(ReportHtml, EconomyPageHasTheEconomysShapeAndWages) {
    const TemporaryDirectory dir;
    const std::filesystem::path data(COUPLETAX_TEST_DATA);
    const std::filesystem::path page = dir.path() / "six.html";
    const testing::RunResult ran =
        run({"--model", (data / "economy_6x12.toml").string(),
             (data / "economy_6x12_optimum.csv").string(), "--html", page.string()});
    if (ran.err.find("toml++") != std::string::npos) GTEST_SKIP() << ran.err;
    ASSERT_EQ(ran.status, REPORT_VERIFIED) << ran.err;
    const std::string html = read_bytes(page);
    for (const char* piece :
         {"<section id=\"findings\">", "the economy six_by_twelve", "72 couples in all",
          "id=\"result-wife-cross-plot\"", "id=\"result-husband-cross-plot\"",
          "id=\"result-isotax\"", "id=\"benchmark-isotax\"", "<figure id=\"result-mass\">",
          "<figure id=\"result-binding\">", ">0.96</text>", ">1.8</text>",
          "The wife&#39;s marginal rate falls as her husband earns "
          "more"}) {
        EXPECT_NE(html.find(piece), std::string::npos) << piece;
    }
    // A cell per type in the maps of the result and the benchmark, the
    // masses and the binding map, and one per step between classes in the
    // secondary maps: 5 x 12 steps along the husband's classes, 6 x 11
    // along the wife's.
    const auto cells_of = [&](const std::string& id) {
        const std::size_t at = html.find("<figure id=\"" + id + "\">");
        if (at == std::string::npos) return std::size_t{0};
        return count_of(html.substr(at, html.find("</figure>", at) - at), "class=\"cell\"");
    };
    for (const auto& [id, cells] :
         std::vector<std::pair<std::string, std::size_t>>{{"result-husband-wedge", 72},
                                                          {"benchmark-wife-hours", 72},
                                                          {"result-mass", 72},
                                                          {"result-binding", 72},
                                                          {"utility-gain", 72},
                                                          {"result-husband-tax-change", 60},
                                                          {"result-wife-tax-change", 66}}) {
        EXPECT_EQ(cells_of(id), cells) << id;
    }
    const std::size_t at = html.find("id=\"result-wife-cross-plot\"");
    const std::string plot = html.substr(at, html.find("</figure>", at) - at);
    EXPECT_EQ(count_of(plot, "<g><title>"), 12u) << "one line per wife class";
}

}  // namespace
}  // namespace coupletax
