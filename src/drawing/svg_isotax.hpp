// Isotax curves: the tax a couple pays as a function of both spouses'
// incomes, drawn as contours over the plane of the two incomes.  The
// schedule is known only at the types' bundles; between them the tax is
// interpolated linearly over triangles of neighbouring types (each cell of
// the type grid, (i, j) to (i + 1, j + 1), cut along its diagonal), so a
// linear tax T = t1 y1 + t2 y2 - b gives exactly its straight parallel
// lines, and a schedule whose lines bend shows how the tax on one
// spouse's income changes with the other's.
#pragma once

#include <limits>
#include <string>
#include <vector>

namespace coupletax {

struct IsotaxPoint {
    double husband_income = 0.0;
    double wife_income = 0.0;
    double tax = 0.0;
    // Each spouse's marginal rate (wedge) at the bundle, NaN where the
    // spouse does not work: in the bundle's hover text.
    double husband_wedge = std::numeric_limits<double>::quiet_NaN();
    double wife_wedge = std::numeric_limits<double>::quiet_NaN();
};

struct IsotaxPlot {
    std::string id;
    std::string title;
    std::string note;
    int husband_classes = 0;
    int wife_classes = 0;
    std::vector<IsotaxPoint> points;  // husband class outer, one per type
    // The bands between the levels filled, blue for net transfers and red
    // for taxes, deeper the further from zero: the schedule T(y1, y2) as a
    // filled contour.
    bool filled = true;
};

// The levels and the axes, shared by plots that are read against each
// other: about ten levels at a round step over the plots' taxes.
struct IsotaxScale {
    std::vector<double> levels;
    double x_high = 1.0;  // the husband's income
    double y_high = 1.0;  // the wife's income
};
IsotaxScale isotax_scale(const std::vector<const IsotaxPlot*>& plots);

// One straight piece of a contour, in income coordinates.
struct IsotaxSegment {
    double level;
    double x0, y0, x1, y1;
};
// The pieces of every level's contour over the plot's triangles.
std::vector<IsotaxSegment> isotax_segments(const IsotaxPlot& plot,
                                           const std::vector<double>& levels);

// A <figure> with the caption inside and the SVG plot: the contours,
// labelled with their tax, and the types' bundles as dots.
std::string render_isotax(const IsotaxPlot& plot, const IsotaxScale& scale);

}  // namespace coupletax
