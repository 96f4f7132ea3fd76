// Line plots as inline SVG: each spouse's wedge against the spouse's own
// income, one line per class of the other spouse.  Written for the HTML
// page; no scripts, the exact value of every point in its hover title.
#pragma once

#include <string>
#include <vector>

namespace coupletax {

struct PlotPoint {
    double x = 0.0;
    double y = 0.0;
    // The y value is only a lower bound (a spouse who does not work): drawn
    // as an upward triangle, not joined to the line.
    bool bound = false;
    std::string title;  // the hover text
};

struct PlotSeries {
    std::string label;
    std::vector<PlotPoint> points;  // in the order they are joined
    std::string end_label;          // short, at the line's right end; "" for none
};

struct LinePlot {
    std::string id;
    std::string title;
    std::string note;
    std::string x_axis;
    std::string y_axis;
    bool y_percent = true;  // y values are shares, shown in percent
    // The legend's two entries for bounds; a plot that never has bounds
    // (the figures of a sweep) leaves them out.
    bool bound_legend = true;
    // Series in an order (one per wage class) take their colours from a
    // sequential ramp, dark to light, so that a dozen lines never repeat a
    // colour and neighbours look alike as neighbours should; a few series
    // in no order (`spread_colours`) take distinct colours of a
    // qualitative palette spread over its range.
    bool spread_colours = false;
    std::vector<PlotSeries> series;
};

// The axis ranges, shared by plots that are to be read against each other.
struct PlotRange {
    double x_low = 0.0;
    double x_high = 1.0;
    double y_low = 0.0;
    double y_high = 1.0;
};

// The smallest range with round ends that holds zero and every finite
// point of the plots, except that bounds do not widen the y range: a bound
// below it is drawn, filled, on the bottom edge.
PlotRange plot_range(const std::vector<const LinePlot*>& plots);

// Widens [low, high] to round ends (multiples of a 1, 2 or 5 step).
void round_out_range(double& low, double& high);
// The round values in [low, high] at which an axis gets a tick.
std::vector<double> tick_values(double low, double high);

// The colour of series `s` of the plot, as "#rrggbb".
std::string series_colour(const LinePlot& plot, std::size_t s);

// A <figure> with the caption inside and the SVG plot.  The legend lists
// the series that have a point on the plot, and the drawing is as wide and
// as tall as its longest legend entry and its entries need.
std::string render_line_plot(const LinePlot& plot, const PlotRange& range);

}  // namespace coupletax
