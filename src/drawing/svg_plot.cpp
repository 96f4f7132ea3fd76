#include "drawing/svg_plot.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>

#include "analysis/format.hpp"
#include "drawing/colour.hpp"
#include "drawing/html_text.hpp"

namespace coupletax {

namespace {

// Ten colours that stay apart from each other, for series in no order, and
// five marker shapes, so that a reader without colour still tells the
// lines apart.  Each line is also labelled at its right end.
constexpr std::array<const char*, 10> SERIES_COLOURS{"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e",
                                                     "#9467bd", "#8c564b", "#e377c2", "#17becf",
                                                     "#7f7f7f", "#bcbd22"};
enum class Marker { circle, square, diamond, down, cross };
constexpr std::array<Marker, 5> MARKERS{Marker::circle, Marker::square, Marker::diamond,
                                        Marker::down, Marker::cross};

// The marker of a series; from the sixth on the shapes repeat, and the
// colours (a ramp, or ten qualitative ones) tell them apart.
Marker marker_of(std::size_t series) {
    return MARKERS[(series + series / SERIES_COLOURS.size()) % MARKERS.size()];
}

constexpr int LEFT = 62;
constexpr int TOP = 10;
constexpr int PLOT_WIDTH = 340;
constexpr int PLOT_HEIGHT = 250;
constexpr int END_LABELS = 46;     // the lines' end labels right of the plot
constexpr int LEGEND_WIDTH = 150;  // at least; more for longer labels
constexpr int LEGEND_ROW = 17;
// A generous width per character of an 11 px label (DejaVu Sans, the
// widest of the page's fonts, averages under 7 px).
constexpr double LEGEND_CHARACTER = 7.0;

// The sequential ramp of ordered series: the perceptually even scale of the
// heatmaps from its dark end to a green, short of its pale yellow that
// would vanish on white.
constexpr std::array<Rgb, 4> ORDERED_COLOURS{
    {{68, 1, 84}, {59, 82, 139}, {33, 145, 140}, {94, 201, 98}}};
constexpr int BOTTOM = 44;

// A tick step of 1, 2 or 5 times a power of ten giving about five ticks.
double tick_step(double span) {
    if (!(span > 0.0) || !std::isfinite(span)) return 1.0;
    const double raw = span / 5.0;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0}) {
        if (m * power >= raw) return m * power;
    }
    return 10.0 * power;
}

// Widens [low, high] to multiples of the tick step.
void round_out(double& low, double& high) {
    if (!(high > low)) high = low + 1.0;
    // Halves keep the span finite for figures near the largest double.
    const double step = tick_step(high / 2.0 - low / 2.0) * 2.0;
    if (std::isfinite(step) && step > 0.0) {
        low = std::floor(low / step) * step;
        high = std::ceil(high / step) * step;
    }
    if (!(high > low)) high = low + 1.0;
}

// Position of v between low and high, 0..1, computed on halves so that the
// difference of two huge figures does not overflow.
double fraction(double v, double low, double high) {
    const double t = (v / 2.0 - low / 2.0) / (high / 2.0 - low / 2.0);
    return std::clamp(std::isfinite(t) ? t : 0.0, 0.0, 1.0);
}

std::string coordinate(double v) { return format_fixed(v, 1); }

std::string tick_label(double v, bool percent) {
    const double shown = percent ? v * 100.0 : v;
    // A share near the largest double has no finite percentage; it is
    // shown as the share times a hundred.
    if (!std::isfinite(shown)) return compact_exponent(v, 7) + "×100";
    // Ticks sit on round numbers: a zero that is one rounding error away
    // from zero prints as 0.
    const double cleaned = std::fabs(shown) < 1e-9 ? 0.0 : shown;
    if (std::fabs(cleaned) >= 1e6) return compact_exponent(cleaned, 7);
    return format_general(cleaned, 4);
}

}  // namespace

PlotRange plot_range(const std::vector<const LinePlot*>& plots) {
    PlotRange r{0.0, 0.0, 0.0, 0.0};
    for (const LinePlot* plot : plots) {
        for (const PlotSeries& s : plot->series) {
            for (const PlotPoint& p : s.points) {
                if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
                r.x_low = std::min(r.x_low, p.x);
                r.x_high = std::max(r.x_high, p.x);
                // A bound says only "at least": a very negative one would
                // squash the wedges into a line.  Bounds below the wedges'
                // range sit on the bottom edge instead.
                if (p.bound) continue;
                r.y_low = std::min(r.y_low, p.y);
                r.y_high = std::max(r.y_high, p.y);
            }
        }
    }
    round_out(r.x_low, r.x_high);
    round_out(r.y_low, r.y_high);
    return r;
}

namespace {

// Where a point of the plot lands on the drawing.
struct Scale {
    PlotRange range;
    double x_of(double x) const {
        return LEFT + fraction(x, range.x_low, range.x_high) * PLOT_WIDTH;
    }
    double y_of(double y) const {
        return TOP + (1.0 - fraction(y, range.y_low, range.y_high)) * PLOT_HEIGHT;
    }
};

}  // namespace

// The round values from low to high at which the axis has a tick, at most
// 40 of them.
std::vector<double> tick_values(double low, double high) {
    std::vector<double> values;
    const double step = tick_step(high / 2.0 - low / 2.0) * 2.0;
    if (!(step > 0.0) || !std::isfinite(step)) return values;
    for (double v = std::ceil(low / step) * step; v <= high + step * 1e-9 && values.size() < 40;
         v += step) {
        values.push_back(v);
    }
    return values;
}

void round_out_range(double& low, double& high) { round_out(low, high); }

namespace {

bool drawable(const PlotPoint& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Grid lines with their tick labels, the frame, and the axis titles.
void write_axes(std::ostringstream& out, const LinePlot& plot, const Scale& scale) {
    for (const double v : tick_values(scale.range.x_low, scale.range.x_high)) {
        const std::string x = coordinate(scale.x_of(v));
        out << "<line x1=\"" << x << "\" y1=\"" << TOP << "\" x2=\"" << x << "\" y2=\""
            << TOP + PLOT_HEIGHT << "\" class=\"gridline\"/><text x=\"" << x << "\" y=\""
            << TOP + PLOT_HEIGHT + 15 << "\" text-anchor=\"middle\">"
            << html_escaped(tick_label(v, false)) << "</text>";
    }
    for (const double v : tick_values(scale.range.y_low, scale.range.y_high)) {
        const std::string y = coordinate(scale.y_of(v));
        out << "<line x1=\"" << LEFT << "\" y1=\"" << y << "\" x2=\"" << LEFT + PLOT_WIDTH
            << "\" y2=\"" << y << "\" class=\"" << (v == 0.0 ? "zeroline" : "gridline")
            << "\"/><text x=\"" << LEFT - 6 << "\" y=\"" << coordinate(scale.y_of(v) + 4.0)
            << "\" text-anchor=\"end\">" << html_escaped(tick_label(v, plot.y_percent))
            << "</text>";
    }
    out << "\n<rect x=\"" << LEFT << "\" y=\"" << TOP << "\" width=\"" << PLOT_WIDTH
        << "\" height=\"" << PLOT_HEIGHT << "\" fill=\"none\" stroke=\"#444444\"/>\n";
    out << "<text x=\"" << LEFT + PLOT_WIDTH / 2 << "\" y=\"" << TOP + PLOT_HEIGHT + 34
        << "\" text-anchor=\"middle\" class=\"axis\">" << html_escaped(plot.x_axis) << "</text>";
    out << "<text transform=\"translate(14 " << TOP + PLOT_HEIGHT / 2
        << ") rotate(-90)\" text-anchor=\"middle\" class=\"axis\">" << html_escaped(plot.y_axis)
        << "</text>\n";
}

// The polyline's points: the series' wedges, bounds left out.
std::string line_points(const PlotSeries& series, const Scale& scale) {
    std::string path;
    for (const PlotPoint& p : series.points) {
        if (p.bound || !drawable(p)) continue;
        if (!path.empty()) path += ' ';
        path += coordinate(scale.x_of(p.x));
        path += ',';
        path += coordinate(scale.y_of(p.y));
    }
    return path;
}

// A marker for a wedge (the series' shape), an upward triangle for a
// bound; the exact value in its hover title.
void write_marker(std::ostringstream& out, Marker marker, double x, double y, const char* colour) {
    const auto at = [](double v) { return coordinate(v); };
    switch (marker) {
        case Marker::circle:
            out << "<circle cx=\"" << at(x) << "\" cy=\"" << at(y) << "\" r=\"2.8\" fill=\""
                << colour << "\">";
            return;
        case Marker::square:
            out << "<rect x=\"" << at(x - 2.5) << "\" y=\"" << at(y - 2.5)
                << "\" width=\"5\" height=\"5\" fill=\"" << colour << "\">";
            return;
        case Marker::diamond:
            out << "<path d=\"M" << at(x) << ' ' << at(y - 3.5) << " L" << at(x + 3.5) << ' '
                << at(y) << " L" << at(x) << ' ' << at(y + 3.5) << " L" << at(x - 3.5) << ' '
                << at(y) << " Z\" fill=\"" << colour << "\">";
            return;
        case Marker::down:
            out << "<path d=\"M" << at(x - 3.5) << ' ' << at(y - 2.5) << " L" << at(x + 3.5) << ' '
                << at(y - 2.5) << " L" << at(x) << ' ' << at(y + 3.5) << " Z\" fill=\"" << colour
                << "\">";
            return;
        case Marker::cross:
            out << "<path d=\"M" << at(x - 3) << ' ' << at(y - 3) << " L" << at(x + 3) << ' '
                << at(y + 3) << " M" << at(x - 3) << ' ' << at(y + 3) << " L" << at(x + 3) << ' '
                << at(y - 3) << "\" stroke=\"" << colour
                << "\" stroke-width=\"1.6\" fill=\"none\">";
            return;
    }
}

const char* marker_end(Marker marker) {
    switch (marker) {
        case Marker::circle:
            return "</circle>";
        case Marker::square:
            return "</rect>";
        default:
            return "</path>";
    }
}

void write_point(std::ostringstream& out, const PlotPoint& p, const char* colour, Marker marker,
                 const Scale& scale) {
    const double x = scale.x_of(p.x);
    const double y = scale.y_of(p.y);
    if (p.bound) {
        // Below the range: on the bottom edge, filled, so that it cannot be
        // taken for a bound of that height.
        const bool below = p.y < scale.range.y_low;
        out << "<path d=\"M" << coordinate(x) << ' ' << coordinate(y - 5.0) << " L"
            << coordinate(x - 4.0) << ' ' << coordinate(y + 2.0) << " L" << coordinate(x + 4.0)
            << ' ' << coordinate(y + 2.0) << " Z\" fill=\"" << (below ? colour : "none")
            << "\" stroke=\"" << colour << "\" class=\"" << (below ? "bound below" : "bound")
            << "\">";
        out << "<title>" << html_escaped(p.title) << "</title></path>";
        return;
    }
    write_marker(out, marker, x, y, colour);
    out << "<title>" << html_escaped(p.title) << "</title>" << marker_end(marker);
}

}  // namespace

std::string series_colour(const LinePlot& plot, std::size_t s) {
    const std::size_t n = plot.series.size();
    if (plot.spread_colours && n <= SERIES_COLOURS.size()) {
        return n < 2 ? SERIES_COLOURS[0]
                     : SERIES_COLOURS[s * (SERIES_COLOURS.size() - 1) / (n - 1)];
    }
    const double t = n < 2 ? 0.0 : static_cast<double>(s) / static_cast<double>(n - 1);
    return hex(interpolate(ORDERED_COLOURS, t));
}

namespace {

// Whether a series has anything on the plot, and so a legend entry.
bool drawn(const PlotSeries& series) {
    return std::any_of(series.points.begin(), series.points.end(),
                       [](const PlotPoint& p) { return drawable(p); });
}

// The legend's width: its line and marker, and the longest label.
int legend_width(const LinePlot& plot) {
    std::size_t longest = plot.bound_legend ? std::string("bound below the axis").size() : 0;
    for (const PlotSeries& series : plot.series) {
        if (drawn(series)) longest = std::max(longest, display_width(series.label));
    }
    return std::max(LEGEND_WIDTH, 24 + static_cast<int>(std::ceil(static_cast<double>(longest) *
                                                                  LEGEND_CHARACTER)));
}

int legend_rows(const LinePlot& plot) {
    const auto lines = std::count_if(plot.series.begin(), plot.series.end(), drawn);
    return static_cast<int>(lines) + (plot.bound_legend ? 3 : 0);
}

// One series as a group: its line, then its points.
void write_series(std::ostringstream& out, const LinePlot& plot, std::size_t index,
                  const Scale& scale) {
    const PlotSeries& series = plot.series[index];
    const std::string colour_text = series_colour(plot, index);
    const char* colour = colour_text.c_str();
    const Marker marker = marker_of(index);
    const std::string path = line_points(series, scale);
    out << "<g><title>" << html_escaped(series.label) << "</title>";
    if (!path.empty()) {
        out << "<polyline points=\"" << path << "\" fill=\"none\" stroke=\"" << colour
            << "\" stroke-width=\"1.6\"/>";
    }
    for (const PlotPoint& p : series.points) {
        if (drawable(p)) write_point(out, p, colour, marker, scale);
    }
    out << "</g>\n";
}

// The short label of each line at the height of its last wedge, right of
// the plot; labels that would overlap are pushed apart, in order.
void write_end_labels(std::ostringstream& out, const LinePlot& plot, const Scale& scale) {
    struct End {
        double y;
        double x;  // the line's last point
        std::size_t series;
    };
    std::vector<End> ends;
    for (std::size_t s = 0; s < plot.series.size(); ++s) {
        const PlotSeries& series = plot.series[s];
        if (series.end_label.empty()) continue;
        for (auto p = series.points.rbegin(); p != series.points.rend(); ++p) {
            if (p->bound || !drawable(*p)) continue;
            ends.push_back({scale.y_of(p->y), scale.x_of(p->x), s});
            break;
        }
    }
    // Where each label goes: right of the line's last point where the line
    // ends inside the plot, right of the frame for a line that reaches it.
    for (End& e : ends) {
        e.x =
            e.x < LEFT + PLOT_WIDTH - 30.0 ? e.x + 5.0 : static_cast<double>(LEFT + PLOT_WIDTH + 4);
    }
    std::stable_sort(ends.begin(), ends.end(),
                     [](const End& a, const End& b) { return a.y < b.y; });
    // Labels that would overlap (about the same place across, closer than a
    // line of text up and down) are pushed apart downwards, and only those:
    // a label stays at its own line's height otherwise.  None goes below
    // the plot's bottom edge; there the push goes upwards.
    constexpr double SPACING = 10.0;
    constexpr double WIDTH = 26.0;
    const double bottom = TOP + PLOT_HEIGHT + 4.0;
    for (std::size_t k = 0; k < ends.size(); ++k) {
        for (std::size_t n = 0; n < k; ++n) {
            if (std::fabs(ends[n].x - ends[k].x) < WIDTH && ends[k].y < ends[n].y + SPACING) {
                ends[k].y = ends[n].y + SPACING;
            }
        }
    }
    for (std::size_t k = ends.size(); k-- > 0;) {
        if (ends[k].y > bottom) ends[k].y = bottom;
        for (std::size_t n = k + 1; n < ends.size(); ++n) {
            if (std::fabs(ends[n].x - ends[k].x) < WIDTH && ends[k].y > ends[n].y - SPACING) {
                ends[k].y = ends[n].y - SPACING;
            }
        }
    }
    for (const End& e : ends) {
        out << "<text x=\"" << coordinate(e.x) << "\" y=\"" << coordinate(e.y + 3.5)
            << "\" class=\"end\" fill=\"" << series_colour(plot, e.series) << "\">"
            << html_escaped(plot.series[e.series].end_label) << "</text>";
    }
    out << "\n";
}

// One entry per line, and the two bound markers.
void write_legend(std::ostringstream& out, const LinePlot& plot) {
    const int legend_x = LEFT + PLOT_WIDTH + END_LABELS + 8;
    int row = 0;
    for (std::size_t s = 0; s < plot.series.size(); ++s) {
        if (!drawn(plot.series[s])) continue;
        const int y = TOP + 6 + row++ * LEGEND_ROW;
        const std::string colour_text = series_colour(plot, s);
        const char* colour = colour_text.c_str();
        out << "<line x1=\"" << legend_x << "\" y1=\"" << y << "\" x2=\"" << legend_x + 18
            << "\" y2=\"" << y << "\" stroke=\"" << colour << "\" stroke-width=\"2\"/>";
        write_marker(out, marker_of(s), legend_x + 9, y, colour);
        out << marker_end(marker_of(s)) << "<text x=\"" << legend_x + 24 << "\" y=\"" << y + 4
            << "\">" << html_escaped(plot.series[s].label) << "</text>";
    }
    if (!plot.bound_legend) return;
    const int marker_y = TOP + 6 + row * LEGEND_ROW + 8;
    out << "\n<path d=\"M" << legend_x + 9 << ' ' << marker_y - 5 << " L" << legend_x + 5 << ' '
        << marker_y + 2 << " L" << legend_x + 13 << ' ' << marker_y + 2
        << " Z\" fill=\"none\" stroke=\"#444444\"/><text x=\"" << legend_x + 24 << "\" y=\""
        << marker_y + 3 << "\">not working: bound</text>";
    out << "<path d=\"M" << legend_x + 9 << ' ' << marker_y + 12 << " L" << legend_x + 5 << ' '
        << marker_y + 19 << " L" << legend_x + 13 << ' ' << marker_y + 19
        << " Z\" fill=\"#444444\" stroke=\"#444444\"/><text x=\"" << legend_x + 24 << "\" y=\""
        << marker_y + 20 << "\">bound below the axis</text>";
}

}  // namespace

std::string render_line_plot(const LinePlot& plot, const PlotRange& range) {
    const int width = LEFT + PLOT_WIDTH + END_LABELS + 8 + legend_width(plot);
    const int height =
        std::max(TOP + PLOT_HEIGHT + BOTTOM, TOP + 12 + legend_rows(plot) * LEGEND_ROW);
    const Scale scale{range};

    std::ostringstream out;
    out << "<figure class=\"plot\" id=\"" << html_escaped(plot.id) << "\"><figcaption>"
        << html_escaped(plot.title);
    if (!plot.note.empty()) out << " <span class=\"note\">" << html_escaped(plot.note) << "</span>";
    out << "</figcaption>\n<svg width=\"" << width << "\" height=\"" << height
        << "\" viewBox=\"0 0 " << width << ' ' << height << "\" role=\"img\" aria-label=\""
        << html_escaped(plot.title) << "\">\n";
    write_axes(out, plot, scale);
    for (std::size_t s = 0; s < plot.series.size(); ++s) write_series(out, plot, s, scale);
    write_end_labels(out, plot, scale);
    write_legend(out, plot);
    out << "\n</svg></figure>\n";
    return out.str();
}

}  // namespace coupletax
