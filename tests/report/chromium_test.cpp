// The pages as a reader sees them: headless Chromium takes a screenshot of
// the top of each page (the findings and the first figures) and prints the
// whole page to PDF, for the program's result, the exact optimum's file,
// their comparison and economies of other sizes (the sweep's page in
// tests/sweep/sweep_page_test.cpp).  Skipped, with a message, where Chromium is missing.
//
// One Chromium run per case and output, a few seconds each; the cases are
// separate tests so that CTest runs them side by side.  With
// COUPLETAX_RENDER_DIR set, the screenshots and PDFs are kept there.

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "chromium_support.hpp"
#include "report_fixtures.hpp"

namespace coupletax {
namespace {

using testing::chromium;
using testing::find_chromium;
using testing::page_layout;
using testing::PageLayout;
using testing::pdf_pages;
using testing::Picture;
using testing::program_result_bytes;
using testing::read_bytes;
using testing::read_png;
using testing::run;
using testing::TemporaryDirectory;
using testing::write_bytes;

struct Case {
    const char* name;
    bool optimum;                      // the page of the optimum's file
    bool compare;                      // the program's result against the optimum
    std::size_t most_pages;            // printed: figures two or more to a page
    const char* economy = nullptr;     // an economy file and the optimum's CSV for it,
    const char* allocation = nullptr;  // relative to the source tree
};

void render(const Case& c) {
    const std::string binary = find_chromium();
    if (binary.empty()) GTEST_SKIP() << "chromium is not installed; the page was not rendered";
    const TemporaryDirectory dir;
    // Under the names the tools give them, so that the pages call them "the
    // program's result" and "the exact optimum".
    const std::filesystem::path result = dir.path() / (std::string(RESULT_TITLE_UTF8) + ".txt");
    const std::filesystem::path optimum =
        dir.path() / (std::string(RESULT_TITLE_UTF8) + "_\xe6\x9c\x80\xe9\x81\xa9\xe8\xa7\xa3.txt");
    write_bytes(result, program_result_bytes());
    write_bytes(optimum,
                read_bytes(std::filesystem::path(COUPLETAX_TEST_DATA) / "optimum_result.txt"));
    const std::filesystem::path page = dir.path() / (std::string(c.name) + ".html");
    std::vector<std::string> arguments{c.optimum ? optimum.string() : result.string()};
    if (c.compare) arguments.insert(arguments.end(), {"--compare", optimum.string()});
    if (c.economy != nullptr) {
        const std::filesystem::path source(COUPLETAX_SOURCE_DIR);
        arguments = {"--model", (source / c.economy).string(), (source / c.allocation).string()};
    }
    arguments.insert(arguments.end(), {"--html", page.string()});
    const testing::RunResult ran = run(arguments);
    if (c.economy != nullptr && ran.err.find("toml++") != std::string::npos) {
        GTEST_SKIP() << "economy files need toml++: " << ran.err;
    }
    ASSERT_EQ(ran.status, REPORT_VERIFIED) << ran.err;

    const std::filesystem::path shot = dir.path() / (std::string(c.name) + ".png");
    const std::filesystem::path pdf = dir.path() / (std::string(c.name) + ".pdf");
    ASSERT_EQ(
        chromium(binary, dir, "--window-size=1280,2400 --screenshot='" + shot.string() + "'", page),
        0)
        << read_bytes(dir.path() / "chromium.log");
    ASSERT_EQ(
        chromium(binary, dir, "--no-pdf-header-footer --print-to-pdf='" + pdf.string() + "'", page),
        0)
        << read_bytes(dir.path() / "chromium.log");

    Picture picture;
    ASSERT_TRUE(read_png(shot, picture)) << "no readable screenshot";
    EXPECT_EQ(picture.width, 1280u);
    // A blank or unstyled page has a handful of colours; the findings'
    // plots with their ten lines and the isotax curves give hundreds.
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
    EXPECT_GT(coloured, 5000u) << "lines and markers in colour";

    const std::string printed = read_bytes(pdf);
    ASSERT_EQ(printed.rfind("%PDF-", 0), 0u);
    const std::size_t pages = pdf_pages(printed);
    EXPECT_GE(pages, 3u);
    EXPECT_LE(pages, c.most_pages) << "figures fit two or more to a printed page";

    if (const char* keep = std::getenv("COUPLETAX_RENDER_DIR")) {
        for (const auto& file : {shot, pdf, page}) {
            std::filesystem::copy_file(file, std::filesystem::path(keep) / file.filename(),
                                       std::filesystem::copy_options::overwrite_existing);
        }
    }
}

// The program's result and the optimum: 30 figures each, 9 pages measured;
// their comparison, with three maps to a row: 10 pages measured.
TEST(ReportChromium, ProgramResult) { render({"result", false, false, 12}); }
TEST(ReportChromium, ExactOptimum) { render({"optimum", true, false, 12}); }
TEST(ReportChromium, ResultAgainstTheOptimum) { render({"comparison", false, true, 14}); }
// Two economies of other sizes, 8 x 4 and 6 x 12 classes, each the exact
// optimum's CSV for it (fixtures written by coupletax-optimum --model): the
// same page as the program's result, held to the same count of pages.
TEST(ReportChromium, EconomyOfEightByFourClasses) {
    render({"unequal_classes", false, false, 12, "models/unequal_classes.toml",
            "tests/data/unequal_classes_optimum.csv"});
}
TEST(ReportChromium, EconomyOfSixByTwelveClasses) {
    render({"six_by_twelve", false, false, 12, "tests/data/economy_6x12.toml",
            "tests/data/economy_6x12_optimum.csv"});
}

// On a screen below 1,000 px the page's grids of figures are one column
// wide, and nothing runs off the side: the built-in economy's comparison
// page and an economy file's page.  At
// 1,280 px the comparison's grids hold two and three figures, so the count
// measures what the style sheet does.
TEST(ReportChromium, BelowAThousandPixelsTheGridsAreOneColumn) {
    const std::string binary = find_chromium();
    if (binary.empty()) GTEST_SKIP() << "chromium is not installed; the page was not rendered";
    const TemporaryDirectory dir;
    const std::filesystem::path data(COUPLETAX_TEST_DATA);
    const std::filesystem::path result = dir.path() / "result.txt";
    write_bytes(result, program_result_bytes());
    struct Page {
        const char* name;
        std::vector<std::string> arguments;
        bool also_wide;
    };
    const std::vector<Page> pages{
        {"comparison.html",
         {result.string(), "--compare", (data / "optimum_result.txt").string()},
         true},
        {"economy.html",
         {"--model", (data / "economy_6x12.toml").string(),
          (data / "economy_6x12_optimum.csv").string()},
         false},
    };
    for (const Page& p : pages) {
        SCOPED_TRACE(p.name);
        const std::filesystem::path page = dir.path() / p.name;
        std::vector<std::string> arguments = p.arguments;
        arguments.insert(arguments.end(), {"--html", page.string()});
        const testing::RunResult ran = run(arguments);
        if (ran.err.find("toml++") != std::string::npos) continue;
        ASSERT_EQ(ran.status, REPORT_VERIFIED) << ran.err;

        const PageLayout narrow = page_layout(binary, dir, page, 800);
        ASSERT_GE(narrow.row_columns.size(), 4u) << read_bytes(dir.path() / "chromium.log");
        EXPECT_EQ(narrow.row_columns, std::vector<std::size_t>(narrow.row_columns.size(), 1u));
        EXPECT_GT(narrow.content_width, 0);
        EXPECT_LE(narrow.content_width, 800);
        if (!p.also_wide) continue;
        const PageLayout wide = page_layout(binary, dir, page, 1280);
        ASSERT_EQ(wide.row_columns.size(), narrow.row_columns.size());
        EXPECT_EQ(*std::max_element(wide.row_columns.begin(), wide.row_columns.end()), 3u);
        EXPECT_EQ(std::count(wide.row_columns.begin(), wide.row_columns.end(), 1u), 0);
    }
}

}  // namespace
}  // namespace coupletax
