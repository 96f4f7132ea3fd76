// A standalone figure drawn as PDF: one page of the figure's own size
// (96 pixels to the inch, 72 points), its caption as the document's title;
// a document the renderer cannot use is a reason, never an empty page.

#include "drawing/figure_pdf.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace coupletax {
namespace {

StandaloneFigure figure(std::string svg) {
    return {"tax-schedule", "Tax schedule", std::move(svg)};
}

TEST(FigurePdf, IsOnePageOfTheFiguresSizeWithItsTitle) {
    if (!figure_pdf_available()) GTEST_SKIP() << "this build draws no PDF (Debian: librsvg2-dev)";
    std::string problem;
    const std::string pdf = figure_pdf(
        figure("<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" "
               "height=\"200\" viewBox=\"0 0 400 200\"><polyline points=\"10,190 200,20 390,100\" "
               "fill=\"none\" stroke=\"#b2182b\" stroke-width=\"3\"/></svg>\n"),
        problem);
    ASSERT_FALSE(pdf.empty()) << problem;
    EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
    EXPECT_EQ(pdf.substr(pdf.size() - 6), "%%EOF\n");
    EXPECT_NE(pdf.find("/MediaBox [ 0 0 300 150 ]"), std::string::npos);
    EXPECT_NE(pdf.find("/Title (Tax schedule)"), std::string::npos);
}

// Under SOURCE_DATE_EPOCH the same figure gives the same bytes, dated by it
// (without it, the date of drawing makes every run's PDF differ).
TEST(FigurePdf, SourceDateEpochMakesTheBytesReproducible) {
    if (!figure_pdf_available()) GTEST_SKIP() << "this build draws no PDF (Debian: librsvg2-dev)";
    const char* earlier = std::getenv("SOURCE_DATE_EPOCH");
    const std::optional<std::string> kept =
        earlier != nullptr ? std::optional<std::string>(earlier) : std::nullopt;
    ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
    const StandaloneFigure f = figure(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"80\" height=\"40\"><text x=\"4\" "
        "y=\"20\">T(y1, y2)</text></svg>");
    std::string problem;
    const std::string first = figure_pdf(f, problem);
    const std::string second = figure_pdf(f, problem);
    if (kept) {
        ::setenv("SOURCE_DATE_EPOCH", kept->c_str(), 1);
    } else {
        ::unsetenv("SOURCE_DATE_EPOCH");
    }
    ASSERT_FALSE(first.empty()) << problem;
    EXPECT_EQ(first, second);
    // 1,700,000,000 s: 2023-11-14 22:13:20 UTC (with or without the "D:").
    const std::size_t date = first.find("/CreationDate (");
    ASSERT_NE(date, std::string::npos);
    EXPECT_NE(first.substr(date, 40).find("20231114221320"), std::string::npos)
        << first.substr(date, 40);
}

TEST(FigurePdf, ADocumentItCannotDrawIsAReason) {
    for (const char* svg : {"", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\"",
                            "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"5\" "
                            "height=\"5\"/></svg>"}) {
        SCOPED_TRACE(svg);
        std::string problem;
        EXPECT_EQ(figure_pdf(figure(svg), problem), "");
        EXPECT_FALSE(problem.empty());
    }
}

}  // namespace
}  // namespace coupletax
