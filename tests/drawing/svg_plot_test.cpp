// The line plots: ranges with round ends that hold every point, and
// coordinates that stay finite and inside the plot whatever the figures.

#include "drawing/svg_plot.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>

namespace coupletax {
namespace {

std::size_t count_of(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos;
         at = text.find(piece, at + 1)) {
        ++n;
    }
    return n;
}

LinePlot plot_of(std::vector<PlotPoint> points) {
    LinePlot plot;
    plot.id = "p";
    plot.title = "t";
    plot.x_axis = "x";
    plot.y_axis = "y";
    plot.series.push_back({"line", std::move(points), ""});
    return plot;
}

TEST(ReportSvgPlot, RangeHoldsEveryWedgeAndZeroAndBoundsBelowItSitOnTheEdge) {
    const LinePlot plot = plot_of({{0.3, 0.12, false, ""},
                                   {1.7, 0.28, false, ""},
                                   {0.0, -7.0, true, "far below"},
                                   {0.0, 0.05, true, "inside"}});
    const PlotRange r = plot_range({&plot});
    EXPECT_LE(r.x_low, 0.0);
    EXPECT_GE(r.x_high, 1.7);
    EXPECT_LE(r.y_low, 0.0);
    EXPECT_GT(r.y_low, -7.0) << "a bound says only 'at least': it does not stretch the axis";
    EXPECT_GE(r.y_high, 0.28);
    EXPECT_LT(r.y_high - r.y_low, 1.0) << "rounded out, not blown up";
    const std::string svg = render_line_plot(plot, r);
    EXPECT_EQ(count_of(svg, "class=\"bound below\""), 1u);
    EXPECT_EQ(count_of(svg, "class=\"bound\""), 1u);
}

TEST(ReportSvgPlot, AbsurdFiguresGiveFiniteCoordinatesInsideThePlot) {
    const LinePlot plot = plot_of({{1e300, -1e308, false, "a"},
                                   {-1e300, 1e308, false, "b"},
                                   {0.5, std::numeric_limits<double>::infinity(), false, "c"},
                                   {0.0, 0.1, true, "d"}});
    const std::string svg = render_line_plot(plot, plot_range({&plot}));
    EXPECT_EQ(svg.find("nan"), std::string::npos);
    EXPECT_EQ(svg.find("inf"), std::string::npos);
    const std::regex circle("<circle cx=\"([^\"]+)\" cy=\"([^\"]+)\"");
    int points = 0;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), circle);
         it != std::sregex_iterator(); ++it) {
        const double x = std::stod((*it)[1]);
        const double y = std::stod((*it)[2]);
        EXPECT_GE(x, 0.0);
        EXPECT_LE(x, 1000.0);
        EXPECT_GE(y, 0.0);
        EXPECT_LE(y, 1000.0);
        ++points;
    }
    EXPECT_EQ(points, 3) << "two points and the legend's marker: the infinite point is left out, "
                            "the bound is a triangle";
    EXPECT_EQ(std::count(svg.begin(), svg.end(), 'Z'), 3) << "the bound's and the legend's two";
}

}  // namespace
}  // namespace coupletax
