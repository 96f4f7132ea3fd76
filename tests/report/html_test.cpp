// The HTML page: its sections, maps, plots and print styles, nothing
// loaded from outside, colour scales that hide no value, and the page as
// headless Chromium renders it.

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <regex>
#include <set>

#include "report/view.hpp"
#include "report_fixtures.hpp"
#include "result_file/result_parser.hpp"

namespace coupletax {
namespace {

using testing::benchmark;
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
                                    "husband&#39;s wage class i",
                                    "wife&#39;s wage class j",
                                    "result &lt;1&gt;.txt"}) {
            EXPECT_NE(page.find(section), std::string::npos) << section;
        }
        // 9 maps for the result and for the benchmark, the gain map, two
        // binding maps, and two wedge plots each for result and benchmark.
        EXPECT_EQ(count_of(page, "<svg"), 9u * 2 + 1 + 2 + 4);
        EXPECT_EQ(count_of(page, "<linearGradient"), 19u) << "a colour scale on every heatmap";
        EXPECT_EQ(count_of(page, "<figure class=\"plot\""), 4u);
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
    EXPECT_EQ(figures, 25u);
}

TEST(ReportHtml, JapaneseFileNameAlsoInLatinLettersWithAFontFallback) {
    const Report report = make_report(builtin_wages(), program_allocation(), benchmark());
    const std::string page = render_html(report, std::string(RESULT_TITLE_UTF8) + ".txt");
    EXPECT_NE(page.find("fūfu no saiteki shotokuzei (optimal income tax of married couples)"),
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
    const std::regex circle("<circle cx=\"[^\"]+\" cy=\"([^\"]+)\"");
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
    const Comparison comparison = compare_reports(
        report, make_report(builtin_wages(), benchmark().allocation, benchmark()), "linear.txt");
    const std::string page = render_html(report, "result.txt", &comparison);
    for (const char* piece : {"<section id=\"other-maps\">", "id=\"other-husband-wedge-plot\"",
                              "id=\"other-wife-wedge-plot\"", "<figure id=\"other-binding\">",
                              "<p id=\"gain-share\">", "<th>other</th>", "linear.txt"}) {
        EXPECT_NE(page.find(piece), std::string::npos) << piece;
    }
}

std::string find_chromium() {
    const char* path = std::getenv("PATH");
    std::stringstream directories(path != nullptr ? path : "/usr/bin:/bin");
    std::string directory;
    while (std::getline(directories, directory, ':')) {
        const std::filesystem::path candidate = std::filesystem::path(directory) / "chromium";
        if (!directory.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

struct Picture {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<png_byte> rgba;
};

bool read_png(const std::filesystem::path& path, Picture& picture) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return false;
    image.format = PNG_FORMAT_RGBA;
    picture.width = image.width;
    picture.height = image.height;
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    const bool ok = png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

// About the height of the page with the result's and the benchmark's plots
// and maps (8 600 pixels with DejaVu Sans), so that the screenshot holds
// all of them and little blank space below.
constexpr int PAGE_HEIGHT = 9000;

TEST(ReportHtml, RendersInHeadlessChromium) {
    const std::string chromium = find_chromium();
    if (chromium.empty()) GTEST_SKIP() << "chromium is not installed; the page was not rendered";

    const TemporaryDirectory dir;
    const std::filesystem::path result = dir.path() / "result.txt";
    const std::filesystem::path page = dir.path() / "report.html";
    const std::filesystem::path shot = dir.path() / "report.png";
    write_bytes(result, program_result_bytes());
    ASSERT_EQ(run({result.string(), "--html", page.string()}).status, REPORT_VERIFIED);

    // The window holds the whole page, so that the screenshot shows every
    // plot and map.  Chromium refuses to run as root inside its own
    // sandbox.
    const std::string sandbox = ::geteuid() == 0 ? " --no-sandbox" : "";
    const std::string command =
        "timeout 120 '" + chromium + "' --headless --disable-gpu --no-first-run" + sandbox +
        " --disable-background-networking --disable-component-update --disable-sync"
        " --window-size=1280," +
        std::to_string(PAGE_HEIGHT) + " --user-data-dir='" + (dir.path() / "profile").string() +
        "' --screenshot='" + shot.string() + "' 'file://" + page.string() + "' > '" +
        (dir.path() / "chromium.log").string() + "' 2>&1";
    const int status = exit_status_of(command);
    ASSERT_EQ(status, 0) << read_bytes(dir.path() / "chromium.log");

    Picture picture;
    ASSERT_TRUE(read_png(shot, picture)) << "no readable screenshot";
    EXPECT_EQ(picture.width, 1280u);
    // A blank or unstyled page has a handful of colours; the plots, the
    // heatmaps and their colour bars give hundreds.
    std::set<std::uint32_t> colours;
    std::size_t coloured = 0;
    for (std::size_t k = 0; k + 3 < picture.rgba.size(); k += 4) {
        const std::uint32_t r = picture.rgba[k];
        const std::uint32_t g = picture.rgba[k + 1];
        const std::uint32_t b = picture.rgba[k + 2];
        colours.insert(r << 16 | g << 8 | b);
        if (std::max({r, g, b}) - std::min({r, g, b}) > 60) ++coloured;
    }
    EXPECT_GT(colours.size(), 200u);
    EXPECT_GT(coloured, picture.rgba.size() / 4 / 10) << "heatmaps fill a tenth of the page";
}

}  // namespace
}  // namespace coupletax
