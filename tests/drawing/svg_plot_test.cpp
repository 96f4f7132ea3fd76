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

// The attribute `name` of every element `tag` of the drawing, in order.
std::vector<std::string> attributes(const std::string& svg, const std::string& pattern) {
    std::vector<std::string> found;
    const std::regex re(pattern);
    for (auto m = std::sregex_iterator(svg.begin(), svg.end(), re); m != std::sregex_iterator();
         ++m) {
        found.push_back((*m)[1].str());
    }
    return found;
}

// A plot of `lines` series, one per ordered class, each a rising line.
LinePlot ordered_plot(int lines) {
    LinePlot plot = plot_of({});
    plot.series.clear();
    for (int k = 0; k < lines; ++k) {
        PlotSeries series;
        series.label = "class " + std::to_string(k + 1);
        series.end_label = std::to_string(k + 1);
        for (int n = 0; n < 3; ++n) series.points.push_back({0.1 * n, 0.01 * (k + n), false, ""});
        plot.series.push_back(std::move(series));
    }
    return plot;
}

double luminance(const std::string& hex) {
    const auto channel = [&](int at) { return std::stoi(hex.substr(at, 2), nullptr, 16); };
    return 0.2126 * channel(1) + 0.7152 * channel(3) + 0.0722 * channel(5);
}

// Lines in an order (wage classes) take a sequential scale: twelve lines,
// twelve colours, lighter class by class; the qualitative palette repeated
// after ten and put 0.15 and 1.65 in the same blue.
TEST(ReportSvgPlot, OrderedLinesTakeASequentialScaleThatNeverRepeats) {
    const LinePlot plot = ordered_plot(12);
    std::vector<std::string> colours;
    for (std::size_t s = 0; s < plot.series.size(); ++s) colours.push_back(series_colour(plot, s));
    for (std::size_t s = 1; s < colours.size(); ++s) {
        EXPECT_GT(luminance(colours[s]), luminance(colours[s - 1])) << colours[s];
    }
    // The drawn lines carry them.
    const std::string svg = render_line_plot(plot, plot_range({&plot}));
    EXPECT_EQ(attributes(svg, "<polyline points=\"[^\"]*\" fill=\"none\" stroke=\"([^\"]+)\""),
              colours);
}

// The legend lists the lines that are drawn, and its longest entry fits
// inside the drawing (a cut "husband i = 1 (wage 0" before); its entries
// make the drawing taller where they need to.
TEST(ReportSvgPlot, LegendListsDrawnLinesOnlyAndIsNeverCutOff) {
    LinePlot plot = ordered_plot(2);
    plot.series[0].label = "husband i = 1 (wage 0.2), the lowest class of the economy";
    plot.series.push_back({"no points at all", {}, "x"});
    const std::string svg = render_line_plot(plot, plot_range({&plot}));
    EXPECT_EQ(svg.find(">no points at all</text>"), std::string::npos);
    EXPECT_NE(svg.find(">class 2</text>"), std::string::npos);
    const int width = std::stoi(attributes(svg, "<svg width=\"([0-9]+)\"").at(0));
    const std::vector<std::string> legend_x =
        attributes(svg, "<text x=\"([0-9]+)\" y=\"[0-9]+\">husband i = 1");
    ASSERT_EQ(legend_x.size(), 1u);
    EXPECT_GE(width, std::stoi(legend_x[0]) + 7 * 56) << "56 characters at 7 px";

    const LinePlot many = ordered_plot(20);
    const std::string tall = render_line_plot(many, plot_range({&many}));
    const int height =
        std::stoi(attributes(tall, "<svg width=\"[0-9]+\" height=\"([0-9]+)\"").at(0));
    const std::vector<std::string> rows =
        attributes(tall, "<text x=\"[0-9]+\" y=\"([0-9]+)\">class 20<");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_LT(std::stoi(rows[0]), height);
}

// A line that ends inside the plot is labelled where it ends, not at the
// frame's right edge far from it.
TEST(ReportSvgPlot, EndLabelsStayAtTheirLines) {
    LinePlot plot = ordered_plot(2);
    plot.series[1].points.push_back({1.0, 0.05, false, ""});  // the only line to reach x = 1
    const PlotRange range = plot_range({&plot});
    const std::string svg = render_line_plot(plot, range);
    const auto end_x = [&](const std::string& label) {
        const std::vector<std::string> x =
            attributes(svg, "<text x=\"([0-9.]+)\" y=\"[0-9.]+\" class=\"end\" fill=\"[^\"]+\">" +
                                label + "</text>");
        return x.size() == 1 ? std::stod(x[0]) : -1.0;
    };
    // Series 1 ends at x = 0.2 of a range from 0 to 1, a fifth into the
    // plot; series 2 at its right edge.
    ASSERT_GT(end_x("1"), 0.0);
    EXPECT_LT(end_x("1"), end_x("2") - 200.0) << svg;
}

}  // namespace
}  // namespace coupletax
