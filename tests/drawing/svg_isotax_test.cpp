// Isotax curves: interpolated between the types' bundles, a linear tax
// gives its own straight parallel lines, and bundles that span no area
// give none.

#include "drawing/svg_isotax.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>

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

double polygon_area(const std::vector<std::pair<double, double>>& v) {
    double twice = 0.0;
    for (std::size_t k = 0; k < v.size(); ++k) {
        const auto& [x0, y0] = v[k];
        const auto& [x1, y1] = v[(k + 1) % v.size()];
        twice += x0 * y1 - x1 * y0;
    }
    return std::fabs(twice) / 2.0;
}

// The filled contour: the bands between the levels tile the triangles of
// neighbouring types, no gap and no overlap (their areas add up to the
// mesh's, measured from the drawn dots), and each dot names the type's
// marginal rates.
TEST(ReportSvgIsotax, FilledBandsTileTheScheduleAndDotsGiveTheMarginalRates) {
    IsotaxPlot plot = linear_plot();
    plot.points[0].husband_wedge = 0.28;
    const IsotaxScale scale = isotax_scale({&plot});
    const std::string svg = render_isotax(plot, scale);
    std::vector<std::pair<double, double>> dots;
    const std::regex dot("<circle cx=\"([0-9.]+)\" cy=\"([0-9.]+)\"");
    for (auto m = std::sregex_iterator(svg.begin(), svg.end(), dot); m != std::sregex_iterator();
         ++m) {
        dots.emplace_back(std::stod((*m)[1]), std::stod((*m)[2]));
    }
    ASSERT_EQ(dots.size(), 12u);
    double mesh = 0.0;
    const auto at = [&](int i, int j) {
        return dots[static_cast<std::size_t>((i - 1) * 3 + j - 1)];
    };
    for (int i = 1; i < 4; ++i) {
        for (int j = 1; j < 3; ++j) {
            mesh += polygon_area({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            mesh += polygon_area({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    }
    double bands = 0.0;
    std::size_t pieces = 0;
    const std::regex band("<path d=\"M([^\"]*) Z\" fill=\"#[0-9a-f]{6}\"[^>]*class=\"band\"");
    for (auto m = std::sregex_iterator(svg.begin(), svg.end(), band); m != std::sregex_iterator();
         ++m, ++pieces) {
        std::vector<std::pair<double, double>> vertices;
        std::istringstream points(std::regex_replace((*m)[1].str(), std::regex("L"), ""));
        double x = 0.0;
        double y = 0.0;
        while (points >> x >> y) vertices.emplace_back(x, y);
        bands += polygon_area(vertices);
    }
    EXPECT_GT(pieces, 12u) << "the triangles cut by the levels";
    EXPECT_NEAR(bands, mesh, 0.01 * mesh);
    EXPECT_NE(svg.find("type (1,1): income"), std::string::npos);
    EXPECT_NE(svg.find("marginal rates: husband 28 %, wife does not work"), std::string::npos);
}

}  // namespace
}  // namespace coupletax
