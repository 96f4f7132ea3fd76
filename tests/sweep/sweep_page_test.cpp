// The sweep's page: figures a reader can take as they are.  Numbers to four
// significant digits, a percentage's axis that says %, parameters named in
// words beside their keys, the benchmark's rates among the figures, and the
// rows in tables narrow enough for the page.

#include "sweep/sweep_page.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "chromium_support.hpp"
#include "sweep/sweep_table.hpp"
#include "sweep_support.hpp"

namespace coupletax {
namespace {

using testing::TemporaryDirectory;

// Two solved points with the figures a run writes, some of them with the
// binary expansion's long tails.
Gathered two_points() {
    Gathered g;
    for (int point = 0; point < 2; ++point) {
        Row row;
        row["point"] = point;
        row["population.correlation"] = point == 0 ? 0.1 : 0.30000000000000004;
        row["status"] = "solved";
        row["welfare_gain"] = -0.7000000000000001;
        row["consumption_equivalent"] = 0.022 + 0.001 * point;
        row["benchmark_husband_rate"] = 0.28;
        row["benchmark_wife_rate"] = 0.12 + 0.01 * point;
        g.rows.push_back(row);
    }
    return g;
}

std::string page_of(const std::string& parameters) {
    const TemporaryDirectory dir;
    const SweepRead read = read_sweep_file(testing::write_sweep(dir.path(), parameters));
    if (!read.sweep) {
        ADD_FAILURE() << read.error;
        return "";
    }
    return render_sweep_page(*read.sweep, two_points());
}

TEST(SweepPage, FiguresHaveTheirUnitsAndFewDigits) {
    const std::string page = page_of(
        "[[parameter]]\npath = \"population.correlation\"\nvalues = [0.1, 0.30000000000000004]\n");
    EXPECT_EQ(page.find("0000000"), std::string::npos) << "no binary tails";
    EXPECT_NE(page.find("<td>-0.7</td>"), std::string::npos);
    // The consumption equivalent 0.022 is 2.2 on an axis that says %.
    const std::size_t at = page.find("id=\"consumption-equivalent\"");
    ASSERT_NE(at, std::string::npos);
    const std::string plot = page.substr(at, page.find("</figure>", at) - at);
    EXPECT_NE(plot.find("consumption equivalent, %</text>"), std::string::npos) << plot;
    EXPECT_NE(plot.find("2.2 %"), std::string::npos) << "the hover text in percent too";
    // The benchmark's rates are plotted.
    EXPECT_NE(page.find("id=\"benchmark-rates\""), std::string::npos);
    // The parameter in words beside its key on the plots' axis.
    EXPECT_NE(page.find("correlation of the spouses&#39; wages (population.correlation)"),
              std::string::npos);
    // Each table of the rows has the point, the parameter and six figures
    // at most, and every figure column appears in one of them.
    const std::regex header("<tr>((<th>.*?</th>)+)</tr>");
    std::size_t tables = 0;
    for (auto m = std::sregex_iterator(page.begin(), page.end(), header);
         m != std::sregex_iterator(); ++m, ++tables) {
        const std::string cells = (*m)[1];
        std::size_t columns = 0;
        for (std::size_t p = cells.find("<th>"); p != std::string::npos;
             p = cells.find("<th>", p + 1)) {
            ++columns;
        }
        EXPECT_LE(columns, 8u) << cells;
    }
    EXPECT_GE(tables, 5u);
    EXPECT_NE(page.find("<th>consumption_<wbr>equivalent</th>"), std::string::npos);
}

TEST(SweepPage, MapsNameTheirParametersInWords) {
    const std::string page = page_of(
        "[[parameter]]\npath = \"population.correlation\"\nvalues = [0.1, 0.30000000000000004]\n"
        "[[parameter]]\npath = \"budget.revenue\"\nvalues = [0.0]\n");
    EXPECT_NE(page.find("correlation of the spouses&#39; wages (population.correlation)</text>"),
              std::string::npos);
    EXPECT_NE(page.find("revenue required per couple (budget.revenue)</text>"), std::string::npos);
    EXPECT_EQ(page.find("0000000"), std::string::npos);
}

// The page as a reader sees it: headless Chromium draws it in a window of
// 1000 px and prints it to PDF (skipped where Chromium is missing); the
// plots are in colour.  With COUPLETAX_RENDER_DIR set, the screenshot and
// the PDF are kept there.
TEST(SweepPage, RendersInChromium) {
    const std::string binary = testing::find_chromium();
    if (binary.empty()) GTEST_SKIP() << "chromium is not installed; the page was not rendered";
    const TemporaryDirectory dir;
    const std::filesystem::path page = dir.path() / "sweep.html";
    testing::write_bytes(page, page_of("[[parameter]]\npath = \"population.correlation\"\n"
                                       "values = [0.1, 0.30000000000000004]\n"));
    const std::filesystem::path shot = dir.path() / "sweep.png";
    const std::filesystem::path pdf = dir.path() / "sweep.pdf";
    ASSERT_EQ(
        testing::chromium(binary, dir,
                          "--window-size=1000,1600 --screenshot='" + shot.string() + "'", page),
        0)
        << testing::read_bytes(dir.path() / "chromium.log");
    ASSERT_EQ(
        testing::chromium(binary, dir,
                          "--no-pdf-header-footer --print-to-pdf='" + pdf.string() + "'", page),
        0);
    testing::Picture picture;
    ASSERT_TRUE(testing::read_png(shot, picture));
    std::size_t coloured = 0;
    for (std::size_t k = 0; k + 3 < picture.rgba.size(); k += 4) {
        const int r = picture.rgba[k];
        const int g = picture.rgba[k + 1];
        const int b = picture.rgba[k + 2];
        if (std::max({r, g, b}) - std::min({r, g, b}) > 60) ++coloured;
    }
    EXPECT_GT(coloured, 500u) << "the plots' lines and markers in colour";
    const std::string printed = testing::read_bytes(pdf);
    ASSERT_EQ(printed.rfind("%PDF-", 0), 0u);
    EXPECT_GE(testing::pdf_pages(printed), 1u);
    if (const char* keep = std::getenv("COUPLETAX_RENDER_DIR")) {
        for (const auto& file : {shot, pdf, page}) {
            std::filesystem::copy_file(file, std::filesystem::path(keep) / file.filename(),
                                       std::filesystem::copy_options::overwrite_existing);
        }
    }
}

}  // namespace
}  // namespace coupletax
