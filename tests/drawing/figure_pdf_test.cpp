// A standalone figure drawn as PDF: one page of the figure's own size
// (96 pixels to the inch, 72 points), its caption as the document's title;
// a document the renderer cannot use is a reason, never an empty page.

#include "drawing/figure_pdf.hpp"

#include <gtest/gtest.h>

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
