// Isotax curves: interpolated between the types' bundles, a linear tax
// gives its own straight parallel lines, and bundles that span no area
// give none.

#include "drawing/svg_isotax.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace coupletax {
namespace {

// A 4 x 3 grid of bundles with incomes that rise unevenly with the
// classes, taxed T = 0.28 y1 + 0.12 y2 - 0.1.
IsotaxPlot linear_plot() {
    IsotaxPlot plot;
    plot.id = "p";
    plot.title = "t";
    plot.husband_classes = 4;
    plot.wife_classes = 3;
    for (int i = 1; i <= 4; ++i) {
        for (int j = 1; j <= 3; ++j) {
            const double y1 = 0.2 * i + 0.03 * j * j;
            const double y2 = 0.1 * j + 0.02 * i;
            plot.points.push_back({y1, y2, 0.28 * y1 + 0.12 * y2 - 0.1});
        }
    }
    return plot;
}

TEST(ReportSvgIsotax, ALinearTaxGivesItsStraightParallelLines) {
    const IsotaxPlot plot = linear_plot();
    const IsotaxScale scale = isotax_scale({&plot});
    ASSERT_GE(scale.levels.size(), 5u);
    const std::vector<IsotaxSegment> segments = isotax_segments(plot, scale.levels);
    ASSERT_GT(segments.size(), scale.levels.size());
    for (const IsotaxSegment& s : segments) {
        // Both ends on the level's line 0.28 y1 + 0.12 y2 - 0.1 = level.
        EXPECT_NEAR(0.28 * s.x0 + 0.12 * s.y0 - 0.1, s.level, 1e-12);
        EXPECT_NEAR(0.28 * s.x1 + 0.12 * s.y1 - 0.1, s.level, 1e-12);
    }
    const std::string svg = render_isotax(plot, scale);
    EXPECT_EQ(svg.find("nan"), std::string::npos);
    EXPECT_NE(svg.find("husband's income y1"), std::string::npos);
}

TEST(ReportSvgIsotax, PooledBundlesSpanNoAreaAndDrawNothing) {
    IsotaxPlot plot = linear_plot();
    double tax = 0.0;
    for (IsotaxPoint& p : plot.points) {
        p = {0.5, 0.2, tax};  // one bundle for every type, whatever the tax says
        tax += 0.1;
    }
    EXPECT_TRUE(isotax_segments(plot, {0.35, 0.55}).empty());
}

}  // namespace
}  // namespace coupletax
