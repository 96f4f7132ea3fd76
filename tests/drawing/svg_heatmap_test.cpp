// Heatmaps: the colour range, cells beyond it marked, bounds kept out of
// it, on a 2 x 2 grid made by hand.

#include "drawing/svg_heatmap.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "report/report_fixtures.hpp"

namespace coupletax {
namespace {

using testing::count_of;

GridView two_by_two(std::vector<std::vector<double>> values) {
    GridView grid;
    grid.id = "g";
    grid.title = "rates";
    grid.row_axis = "row";
    grid.column_axis = "column";
    grid.row_labels = {"1", "2"};
    grid.column_labels = {"1", "2"};
    grid.values = std::move(values);
    grid.style = ValueStyle::rate;
    grid.scale = ColourScale::diverging;
    return grid;
}

TEST(ReportSvgHeatmap, OneFarValueIsMarkedNotPassedOffAsTheEndOfTheScale) {
    const GridView grid = two_by_two({{0.10, 0.20}, {-0.15, 5.0}});
    const ColourRange range = colour_range({&grid});
    // Each side of zero reaches its own round number: -15 % below, and
    // above 20 %, the 500 % left beyond the scale.
    EXPECT_DOUBLE_EQ(range.low, -0.15);
    EXPECT_DOUBLE_EQ(range.high, 0.2);
    const std::string svg = render_heatmap(grid, range);
    EXPECT_EQ(count_of(svg, "class=\"beyond\""), 1u);
    EXPECT_NE(svg.find("column 2: 500% (beyond the colour scale)"), std::string::npos);
    EXPECT_NE(svg.find("values of this map range from -15.0% to 500.0%"), std::string::npos);
    EXPECT_NE(svg.find(">≥ 20.0%</text>"), std::string::npos);

    // The same range for a map whose values lie inside it: no marks.
    const GridView inside = two_by_two({{0.10, 0.20}, {-0.15, 0.0}});
    const std::string plain = render_heatmap(inside, range);
    EXPECT_EQ(plain.find("beyond"), std::string::npos);
    EXPECT_EQ(plain.find("≥ "), std::string::npos);
}

TEST(ReportSvgHeatmap, BoundsTakeNoPartInTheRangeAndAreHatched) {
    GridView grid = two_by_two({{0.12, 0.12}, {-7.5, 0.12}});
    grid.bound = {{false, false}, {true, false}};
    const ColourRange range = colour_range({&grid});
    EXPECT_DOUBLE_EQ(range.low, 0.0) << "no negative value: no room below zero, and the bound "
                                        "of -750 % is not a value";
    EXPECT_DOUBLE_EQ(range.high, 0.12) << "fitted to 12 %, not rounded to 20 %";
    const std::string svg = render_heatmap(grid, range);
    EXPECT_NE(svg.find(">≥-750</text>"), std::string::npos);
    EXPECT_NE(svg.find("fill=\"url(#hatch-g)\""), std::string::npos);
    EXPECT_NE(svg.find("does not work; the wedge is at least -750%"), std::string::npos);
    EXPECT_EQ(svg.find("beyond"), std::string::npos) << "a bound is not a value beyond the scale";
}

// The husband's wedges of the program's result run from 0 to 24 %, with a
// rounding residue of -2e-6: the scale is 0 to 30 % (no unused half), and
// the residue is on the scale, not marked as beyond it.
TEST(ReportSvgHeatmap, ScaleIsFittedToOneSignedValuesAndIgnoresRoundingResidue) {
    const GridView grid = two_by_two({{0.0, 0.237}, {-2.1e-6, 0.237}});
    const ColourRange range = colour_range({&grid});
    EXPECT_DOUBLE_EQ(range.low, 0.0);
    EXPECT_DOUBLE_EQ(range.high, 0.25);
    const std::string svg = render_heatmap(grid, range);
    EXPECT_EQ(svg.find("beyond"), std::string::npos);
    EXPECT_NE(svg.find(">25.0%</text>"), std::string::npos);
    EXPECT_NE(svg.find(">10.0%</text>"), std::string::npos) << "round ticks between the ends";

    // A sequential map from round numbers at or below and above its values.
    GridView hours = two_by_two({{0.0, 0.102}, {0.3, 0.522}});
    hours.scale = ColourScale::sequential;
    const ColourRange h = colour_range({&hours});
    EXPECT_DOUBLE_EQ(h.low, 0.0);
    EXPECT_DOUBLE_EQ(h.high, 0.6);
}

// The fill of each cell, in the order drawn, and how far it is from white
// (the sum of the three channels' distances from 255).
std::vector<int> distances_from_white(const std::string& svg) {
    std::vector<int> distances;
    const std::regex fill(
        "<rect x=\"[0-9]+\" y=\"[0-9]+\" width=\"40\" height=\"40\" "
        "fill=\"#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})\"");
    for (auto m = std::sregex_iterator(svg.begin(), svg.end(), fill); m != std::sregex_iterator();
         ++m) {
        int distance = 0;
        for (int c = 1; c <= 3; ++c) distance += 255 - std::stoi((*m)[c].str(), nullptr, 16);
        distances.push_back(distance);
    }
    return distances;
}

// A signed map's two sides each span their own range: the losses of the
// optimum (down to -4.7 %) beside gains up to 47 % are as deep a colour at
// their end as the gains at theirs, not drawn near-white like zero.
TEST(ReportSvgHeatmap, EachSideOfZeroSpansItsOwnRange) {
    const GridView grid = two_by_two({{-0.047, 0.47}, {0.3, 0.4}});
    const ColourRange range = colour_range({&grid});
    ASSERT_LT(range.low, 0.0);
    ASSERT_GT(range.high, 0.4);
    const std::vector<int> distance = distances_from_white(render_heatmap(grid, range));
    ASSERT_EQ(distance.size(), 4u);
    EXPECT_GT(distance[0], 300) << "the largest loss is drawn in a strong colour";
    EXPECT_GT(distance[0], distance[1] / 2) << "as strong as the largest gain, near enough";
}

}  // namespace
}  // namespace coupletax
