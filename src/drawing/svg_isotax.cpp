/*
 * Turns taxes known only at grid points of the income plane into an SVG contour map with filled
 * bands. isotax_scale runs first, fitting axes and round levels over the plots to be compared;
 * render_isotax then draws each plot on that scale. Within a triangle the tax is linear, so
 * contour_triangle finds a level's line from edge crossings, while clip cuts out the bands by
 * half-planes. Both paths cut the grid cells along the same diagonal, so that the curves fall on
 * the band edges. A point whose tax is not finite drops out together with the triangles it
 * touches.
 */
#include "drawing/svg_isotax.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <sstream>

#include "analysis/format.hpp"
#include "drawing/colour.hpp"
#include "drawing/html_text.hpp"
#include "drawing/svg_plot.hpp"

namespace coupletax {

namespace {

// Margins around the plot in drawing units; the left and bottom ones hold tick labels and axis
// titles. The whole drawing is 56 + 300 + 20 = 376 wide and 10 + 300 + 44 = 354 high.
constexpr int LEFT = 56;
constexpr int TOP = 10;
constexpr int SIZE = 300;  // the plot's width and height
constexpr int BOTTOM = 44;
constexpr int RIGHT = 20;

std::string coordinate(double v) { return format_fixed(v, 1); }

// Where the level crosses the edge from a to b, if it does; an edge lying
// on the level gives no crossing (its triangle's other edges carry it).
bool crossing(const IsotaxPoint& a, const IsotaxPoint& b, double level, double& x, double& y) {
    const double da = a.tax - level;
    const double db = b.tax - level;
    // A corner exactly on the level counts as above it. With this one-sided rule a triangle has
    // either no crossed edge or two, and da - db below cannot be zero.
    if ((da < 0.0) == (db < 0.0)) return false;
    // The share of the way from a to b: taxes 10 and 30 with level 15 give da = -5 and db = 15, so
    // t = -5 / -20 = 0.25.
    const double t = da / (da - db);
    x = a.husband_income + t * (b.husband_income - a.husband_income);
    y = a.wife_income + t * (b.wife_income - a.wife_income);
    return std::isfinite(x) && std::isfinite(y);
}

// The wedges are not tested, because NaN there is a regular value: the spouse does not work.
bool finite(const IsotaxPoint& p) {
    return std::isfinite(p.husband_income) && std::isfinite(p.wife_income) && std::isfinite(p.tax);
}

void contour_triangle(const std::array<const IsotaxPoint*, 3>& t, double level,
                      std::vector<IsotaxSegment>& out) {
    for (const IsotaxPoint* p : t) {
        if (!finite(*p)) return;
    }
    // Types that share a bundle, or whose bundles lie on one line, span no
    // area: nothing to interpolate.
    const double area =
        (t[1]->husband_income - t[0]->husband_income) * (t[2]->wife_income - t[0]->wife_income) -
        (t[2]->husband_income - t[0]->husband_income) * (t[1]->wife_income - t[0]->wife_income);
    // The value is twice the signed area, and its sign depends on the corners' order, hence fabs.
    // The negated comparison also turns away a NaN from overflowing products.
    if (!(std::fabs(area) > 1e-12)) return;
    std::array<double, 4> xy{};
    int found = 0;
    // Edges run 0-1, 1-2, 2-0. Stopping at the second crossing keeps the writes within the four
    // slots of xy.
    for (int e = 0; e < 3 && found < 2; ++e) {
        double x = 0.0;
        double y = 0.0;
        if (crossing(*t[static_cast<std::size_t>(e)], *t[static_cast<std::size_t>((e + 1) % 3)],
                     level, x, y)) {
            xy[static_cast<std::size_t>(2 * found)] = x;
            xy[static_cast<std::size_t>(2 * found + 1)] = y;
            ++found;
        }
    }
    // The level is stored unchanged, so render_isotax can group segments by exact equality of this
    // double.
    if (found == 2) out.push_back({level, xy[0], xy[1], xy[2], xy[3]});
}

// The part of a triangle (vertices with the tax at each) where the tax
// lies in [low, high], as a polygon: the triangle clipped by two
// half-planes of the linear interpolation.
using Vertex = std::array<double, 3>;  // x, y, tax
// Walks the edges in order and keeps the corners on the wanted side, adding a point wherever an
// edge passes the bound. Taxes 0, 10, 20 kept above 5 give four corners: the point halfway along
// the first edge, the corners 10 and 20, and a point three quarters of the way from 20 back to 0.
// An empty polygon stays empty.
std::vector<Vertex> clip(const std::vector<Vertex>& polygon, double bound, bool keep_above) {
    std::vector<Vertex> out;
    const auto inside = [&](const Vertex& v) { return keep_above ? v[2] >= bound : v[2] <= bound; };
    for (std::size_t k = 0; k < polygon.size(); ++k) {
        const Vertex& a = polygon[k];
        const Vertex& b = polygon[(k + 1) % polygon.size()];
        if (inside(a)) out.push_back(a);
        if (inside(a) != inside(b)) {
            // The ends lie on different sides of the bound, so their taxes differ and the divisor
            // is not zero. The new corner gets the bound itself as its tax, not an interpolated
            // value with rounding residue, so a later clip sees it exactly on the line.
            const double t = (bound - a[2]) / (b[2] - a[2]);
            out.push_back({a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), bound});
        }
    }
    return out;
}

// A band's light fill: white at zero, to a blue (transfers) or a red
// (taxes) at the largest level's magnitude.
std::string band_fill(double middle, double reach) {
    constexpr std::array<Rgb, 3> BANDS{{{146, 197, 222}, {247, 247, 247}, {244, 165, 130}}};
    // Maps -reach..reach to 0..1 with zero at 0.5, so both signs share one scale: a middle of 15
    // with a reach of 30 gives 0.75. Without a positive reach the middle colour is used.
    const double t = reach > 0.0 ? 0.5 + 0.5 * std::clamp(middle / reach, -1.0, 1.0) : 0.5;
    return hex(interpolate(BANDS, t));
}

}  // namespace

IsotaxScale isotax_scale(const std::vector<const IsotaxPlot*>& plots) {
    IsotaxScale scale;
    scale.x_high = 0.0;
    scale.y_high = 0.0;
    double low = 0.0;
    double high = 0.0;
    bool any = false;
    for (const IsotaxPlot* plot : plots) {
        for (const IsotaxPoint& p : plot->points) {
            if (!finite(p)) continue;
            scale.x_high = std::max(scale.x_high, p.husband_income);
            scale.y_high = std::max(scale.y_high, p.wife_income);
            // The first finite point sets both ends, so zero is not forced into the tax range:
            // taxes from 20 to 80 get no zero level.
            low = any ? std::min(low, p.tax) : p.tax;
            high = any ? std::max(high, p.tax) : p.tax;
            any = true;
        }
    }
    // The lower ends stay at zero. Rounding out also lifts an upper end of zero to 1, so the axes
    // have a length that Frame can divide by even when no point is finite.
    double x_low = 0.0;
    double y_low = 0.0;
    round_out_range(x_low, scale.x_high);
    round_out_range(y_low, scale.y_high);
    // Without a spread of taxes there is nothing to contour, and log10 of zero below would give no
    // usable step. The caller still gets valid axes.
    if (!any || !(high > low)) return scale;
    // About ten levels at a 1, 2, 2.5 or 5 step, strictly inside the range.
    const double raw = (high - low) / 12.0;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    double step = 10.0 * power;
    // Taxes from -7 to 29 give raw = 3 and power = 1, so 5 is the first step large enough. If raw
    // exceeds 5 * power, the step stays at 10 * power.
    for (const double m : {1.0, 2.0, 2.5, 5.0}) {
        if (m * power >= raw) {
            step = m * power;
            break;
        }
    }
    // Starts at the first multiple above the lowest tax: low = -7 with step 5 gives -10 + 5 = -5,
    // and high = 29 ends the list at 25. The cap stops the loop even where v is so large that
    // adding the step no longer changes it.
    for (double v = std::floor(low / step) * step + step; v < high && scale.levels.size() < 40;
         v += step) {
        // Repeated adding can leave a tiny residue where zero is meant; an exact 0.0 is needed for
        // the zero curve's class in render_isotax.
        scale.levels.push_back(std::fabs(v) < step * 1e-9 ? 0.0 : v);
    }
    return scale;
}

std::vector<IsotaxSegment> isotax_segments(const IsotaxPlot& plot,
                                           const std::vector<double>& levels) {
    std::vector<IsotaxSegment> segments;
    const int n = plot.husband_classes;
    const int m = plot.wife_classes;
    // The class counts must match the number of points, or the index below would pair the wrong
    // types; a mismatch gives no contours.
    if (plot.points.size() != static_cast<std::size_t>(n) * static_cast<std::size_t>(m)) {
        return segments;
    }
    const auto at = [&](int i, int j) -> const IsotaxPoint& {
        // Classes count from 1 and the wife's class runs fastest: with m = 3, type (2, 1) is at
        // index 3.
        return plot.points[static_cast<std::size_t>((i - 1) * m + (j - 1))];
    };
    for (const double level : levels) {
        for (int i = 1; i < n; ++i) {
            for (int j = 1; j < m; ++j) {
                // The two halves of the cell share the diagonal from (i, j) to (i + 1, j + 1). A
                // change of the cut must be made in write_bands too.
                contour_triangle({&at(i, j), &at(i + 1, j), &at(i + 1, j + 1)}, level, segments);
                contour_triangle({&at(i, j), &at(i + 1, j + 1), &at(i, j + 1)}, level, segments);
            }
        }
    }
    return segments;
}

namespace {

// Where a point of the income plane lands on the drawing.
struct Frame {
    double x_high;
    double y_high;
    // Values beyond the axis land on its edge. With x_high = 100 an income of 25 goes to 56 + 0.25
    // * 300 = 131.
    double x_of(double x) const { return LEFT + std::clamp(x / x_high, 0.0, 1.0) * SIZE; }
    // SVG's y grows downwards, so the share is turned round to put high incomes at the top.
    double y_of(double y) const { return TOP + (1.0 - std::clamp(y / y_high, 0.0, 1.0)) * SIZE; }
};

// The pieces of one triangle between consecutive levels (and below the
// first, above the last), each filled with its band's colour.
void write_triangle_bands(std::ostringstream& out, const std::vector<Vertex>& triangle,
                          const std::vector<double>& levels, double step, double reach,
                          const Frame& frame) {
    for (const Vertex& v : triangle) {
        if (!std::isfinite(v[2])) return;
    }
    // There is one band more than there are levels. The outermost two are open on one side and are
    // clipped only once.
    for (std::size_t k = 0; k <= levels.size(); ++k) {
        const double low = k == 0 ? -HUGE_VAL : levels[k - 1];
        const double high = k == levels.size() ? HUGE_VAL : levels[k];
        std::vector<Vertex> piece = triangle;
        if (k > 0) piece = clip(piece, low, true);
        if (k < levels.size()) piece = clip(piece, high, false);
        // A band that the triangle does not reach leaves an empty piece.
        if (piece.size() < 3) continue;
        double middle = (low + high) / 2.0;
        // An open band has no finite middle, so it is coloured as if it were one step wide.
        if (k == 0) middle = high - step / 2.0;
        if (k == levels.size()) middle = low + step / 2.0;
        out << "<path d=\"M";
        for (std::size_t v = 0; v < piece.size(); ++v) {
            out << (v > 0 ? " L" : "") << coordinate(frame.x_of(piece[v][0])) << ' '
                << coordinate(frame.y_of(piece[v][1]));
        }
        // The same colour as outline, so that no seam shows between
        // neighbouring pieces.
        const std::string fill = band_fill(middle, reach);
        out << " Z\" fill=\"" << fill << "\" stroke=\"" << fill
            << "\" stroke-width=\"0.6\" class=\"band\"/>";
    }
}

// The filled contour under everything else: the bands of every triangle of
// neighbouring types.
void write_bands(std::ostringstream& out, const IsotaxPlot& plot, const IsotaxScale& scale,
                 const Frame& frame) {
    const int n = plot.husband_classes;
    const int m = plot.wife_classes;
    if (scale.levels.empty() ||
        plot.points.size() != static_cast<std::size_t>(n) * static_cast<std::size_t>(m)) {
        return;
    }
    // The levels are evenly spaced, so the first gap is the step; a single level has no gap and
    // takes 1.
    const double step = scale.levels.size() > 1 ? scale.levels[1] - scale.levels[0] : 1.0;
    // One step beyond the outermost level, so the open bands stay just short of the end colours:
    // levels -5 to 25 at step 5 give reach 30, and the top band's middle is 27.5.
    const double reach =
        std::max(std::fabs(scale.levels.front()), std::fabs(scale.levels.back())) + step;
    const auto vertex = [&](int i, int j) {
        const IsotaxPoint& p = plot.points[static_cast<std::size_t>((i - 1) * m + (j - 1))];
        return Vertex{p.husband_income, p.wife_income, p.tax};
    };
    for (int i = 1; i < n; ++i) {
        for (int j = 1; j < m; ++j) {
            write_triangle_bands(out, {vertex(i, j), vertex(i + 1, j), vertex(i + 1, j + 1)},
                                 scale.levels, step, reach, frame);
            write_triangle_bands(out, {vertex(i, j), vertex(i + 1, j + 1), vertex(i, j + 1)},
                                 scale.levels, step, reach, frame);
        }
    }
    out << '\n';
}

}  // namespace

std::string render_isotax(const IsotaxPlot& plot, const IsotaxScale& scale) {
    const int width = LEFT + SIZE + RIGHT;
    const int height = TOP + SIZE + BOTTOM;
    const Frame frame{scale.x_high, scale.y_high};
    const auto x_of = [&](double x) { return frame.x_of(x); };
    const auto y_of = [&](double y) { return frame.y_of(y); };
    std::ostringstream out;
    out << "<figure class=\"isotax\" id=\"" << html_escaped(plot.id) << "\"><figcaption>"
        << html_escaped(plot.title);
    if (!plot.note.empty()) out << " <span class=\"note\">" << html_escaped(plot.note) << "</span>";
    out << "</figcaption>\n<svg width=\"" << width << "\" height=\"" << height
        << "\" viewBox=\"0 0 " << width << ' ' << height << "\" role=\"img\" aria-label=\""
        << html_escaped(plot.title) << "\">\n";
    for (const double v : tick_values(0.0, scale.x_high)) {
        const std::string x = coordinate(x_of(v));
        out << "<line x1=\"" << x << "\" y1=\"" << TOP << "\" x2=\"" << x << "\" y2=\""
            << TOP + SIZE << "\" class=\"gridline\"/><text x=\"" << x << "\" y=\""
            << TOP + SIZE + 15 << "\" text-anchor=\"middle\">" << format_general(v, 4) << "</text>";
    }
    for (const double v : tick_values(0.0, scale.y_high)) {
        const std::string y = coordinate(y_of(v));
        out << "<line x1=\"" << LEFT << "\" y1=\"" << y << "\" x2=\"" << LEFT + SIZE << "\" y2=\""
            << y << "\" class=\"gridline\"/><text x=\"" << LEFT - 6 << "\" y=\""
            << coordinate(y_of(v) + 4.0) << "\" text-anchor=\"end\">" << format_general(v, 4)
            << "</text>";
    }
    out << "\n<rect x=\"" << LEFT << "\" y=\"" << TOP << "\" width=\"" << SIZE << "\" height=\""
        << SIZE << "\" fill=\"none\" stroke=\"#444444\"/>\n";
    out << "<text x=\"" << LEFT + SIZE / 2 << "\" y=\"" << TOP + SIZE + 34
        << "\" text-anchor=\"middle\" class=\"axis\">husband's income y1</text>";
    out << "<text transform=\"translate(14 " << TOP + SIZE / 2
        << ") rotate(-90)\" text-anchor=\"middle\" class=\"axis\">wife's income y2</text>\n";

    const int m = plot.wife_classes;
    // SVG paints in document order: the bands go over the grid lines already written, and must
    // come before the dots and curves or they would cover them.
    if (plot.filled) write_bands(out, plot, scale, frame);

    // The bundles under the curves, with the marginal rates there.
    const auto rate = [](double wedge) {
        return std::isnan(wedge) ? std::string("does not work")
                                 : format_general(100.0 * wedge, 4) + " %";
    };
    // Needs only the points themselves, so the dots appear even where mismatched class counts
    // suppress bands and contours.
    for (std::size_t t = 0; t < plot.points.size(); ++t) {
        const IsotaxPoint& p = plot.points[t];
        if (!finite(p)) continue;
        out << "<circle cx=\"" << coordinate(x_of(p.husband_income)) << "\" cy=\""
            << coordinate(y_of(p.wife_income)) << "\" r=\"1.8\" class=\"bundle\"><title>";
        // Recovers the type from the flat index, counted from 1: with m = 3, t = 4 is type (2,2).
        // The test also avoids a division by zero.
        if (m > 0) {
            out << "type (" << t / static_cast<std::size_t>(m) + 1 << ','
                << t % static_cast<std::size_t>(m) + 1 << "): ";
        }
        out << "income " << format_general(p.husband_income, 6) << " + "
            << format_general(p.wife_income, 6) << ", tax " << format_general(p.tax, 6)
            << "; marginal rates: husband " << rate(p.husband_wedge) << ", wife "
            << rate(p.wife_wedge) << "</title></circle>";
    }
    out << '\n';

    // One path per level; zero drawn darker.  Each level is labelled where
    // its contour reaches furthest to the right-hand top.
    std::map<double, std::string> paths;
    std::map<double, std::pair<double, double>> label_at;
    for (const IsotaxSegment& s : isotax_segments(plot, scale.levels)) {
        std::ostringstream piece;
        piece << 'M' << coordinate(x_of(s.x0)) << ' ' << coordinate(y_of(s.y0)) << " L"
              << coordinate(x_of(s.x1)) << ' ' << coordinate(y_of(s.y1)) << ' ';
        paths[s.level] += piece.str();
        for (const auto& [x, y] : {std::pair{s.x0, s.y0}, std::pair{s.x1, s.y1}}) {
            auto [it, fresh] = label_at.emplace(s.level, std::pair{x, y});
            // Incomes are divided by their axis ends so that both directions weigh alike. On axes
            // of 100 and 50, (30, 30) scores 0.9 and beats (60, 10) with 0.8.
            if (!fresh && x / scale.x_high + y / scale.y_high >
                              it->second.first / scale.x_high + it->second.second / scale.y_high) {
                it->second = {x, y};
            }
        }
    }
    // A level that crosses no triangle has no entry here, so it gets neither curve nor label. The
    // map's order draws the levels from lowest to highest.
    for (const auto& [level, d] : paths) {
        out << "<path d=\"" << d << "\" fill=\"none\" class=\""
            << (level == 0.0  ? "isotax zero"
                : level < 0.0 ? "isotax transfer"
                              : "isotax")
            << "\"><title>tax " << format_general(level, 4) << "</title></path>";
        // The loop that filled paths also stored a label point for each of its levels, so this
        // lookup finds an existing entry.
        const auto [x, y] = label_at[level];
        out << "<text x=\"" << coordinate(x_of(x) + 3.0) << "\" y=\"" << coordinate(y_of(y) - 3.0)
            << "\" class=\"level\">" << format_general(level, 4) << "</text>\n";
    }
    out << "</svg></figure>\n";
    return out.str();
}

}  // namespace coupletax
