#include "drawing/svg_heatmap.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <utility>

#include "analysis/format.hpp"
#include "drawing/colour.hpp"
#include "drawing/html_text.hpp"
#include "drawing/svg_plot.hpp"

namespace coupletax {

namespace {

std::string escaped(std::string_view text) { return html_escaped(text); }

constexpr const char* UNDEFINED_FILL = "#dddddd";

bool dark(const Rgb& c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b < 128.0; }

// The first of 1, 1.2, 1.5, 2, 2.5, 3, 3.5, 4, 5, 6, 8 or 10 times a power of
// ten that is at least x: a scale's end close above the data (28 % gets
// 30 %, not 50 %).
double round_up_nicely(double x) {
    if (!(x > 0.0) || !std::isfinite(x) || x > 1e300 || x < 1e-300) return x;
    const double power = std::pow(10.0, std::floor(std::log10(x)));
    for (const double m : {1.0, 1.2, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0, 5.0, 6.0, 8.0, 10.0}) {
        if (m * power >= x * (1.0 - 1e-12)) return m * power;
    }
    return 10.0 * power;
}

// The same downwards, for the low end of a sequential scale.
double round_down_nicely(double x) {
    if (!(x > 0.0) || !std::isfinite(x) || x > 1e300 || x < 1e-300) return x;
    const double power = std::pow(10.0, std::floor(std::log10(x)));
    double best = power;
    for (const double m : {1.0, 1.2, 1.5, 2.0, 2.5, 3.0, 4.0, 5.0, 6.0, 8.0, 10.0}) {
        if (m * power <= x * (1.0 + 1e-12)) best = m * power;
    }
    return best;
}

// The largest magnitude but the top 5 %: a few extreme cells (the average
// rate of a couple that earns next to nothing) do not set the scale.
double typical_magnitude(std::vector<double> sizes) {
    std::sort(sizes.begin(), sizes.end());
    const auto at = static_cast<std::size_t>(0.95 * static_cast<double>(sizes.size() - 1));
    return sizes[at];
}

}  // namespace

ColourRange colour_range(const std::vector<const GridView*>& grids) {
    std::vector<double> values;
    for (const GridView* grid : grids) {
        for (std::size_t r = 0; r < grid->values.size(); ++r) {
            for (std::size_t k = 0; k < grid->values[r].size(); ++k) {
                const double v = grid->values[r][k];
                if (std::isfinite(v) && !grid->is_bound(r, k)) values.push_back(v);
            }
        }
    }
    ColourRange range;
    if (values.empty()) return range;
    const auto [min_it, max_it] = std::minmax_element(values.begin(), values.end());
    const double min = *min_it;
    const double max = *max_it;
    if (grids.front()->scale == ColourScale::sequential) {
        // From a round number at or below the smallest value to one at or
        // above the largest.
        range.low = min >= 0.0 ? round_down_nicely(min) : -round_up_nicely(-min);
        range.high = max >= 0.0 ? round_up_nicely(max) : -round_down_nicely(-max);
        if (min == 0.0) range.low = 0.0;
        if (!(range.high > range.low)) range.high = range.low + 1.0;
        return range;
    }
    // Signed figures keep zero white, and each side of zero reaches a round
    // number above its own typical magnitude, so that no part of the scale
    // goes unused: wedges of 0 to 28 % get a scale of 0 to 30 %, not ±50 %.
    // Values of the other sign that are negligible beside the rest (below a
    // thousandth of the typical magnitude, rounding residue such as a wedge
    // of -2e-6) give that side no room; they count as on the scale.
    std::vector<double> positive;
    std::vector<double> negative;
    std::vector<double> all;
    all.reserve(values.size());
    for (const double v : values) all.push_back(std::fabs(v));
    range.slack = 1e-3 * typical_magnitude(all);
    for (const double v : values) {
        if (v > range.slack) positive.push_back(v);
        if (v < -range.slack) negative.push_back(-v);
    }
    // A side reaches its largest value, unless that is an outlier, more
    // than twice the typical magnitude's round end: then the typical one.
    const auto end_of = [](const std::vector<double>& magnitudes) {
        const double most = *std::max_element(magnitudes.begin(), magnitudes.end());
        const double typical = round_up_nicely(typical_magnitude(magnitudes));
        const double bound = most > 2.0 * typical ? typical : round_up_nicely(most);
        if (bound > 0.0) return bound;
        return most > 0.0 ? most : 1.0;
    };
    range.low = negative.empty() ? 0.0 : -end_of(negative);
    range.high = positive.empty() ? 0.0 : end_of(positive);
    if (!(range.high > range.low)) {
        range.low = -1.0;
        range.high = 1.0;
    }
    return range;
}

namespace {

// Where a value falls on the palette, 0..1: the range's span for a
// sequential scale; for a diverging one zero sits in the middle and each
// end of the range at its end of the palette.
double palette_position(double value, const ColourRange& range, ColourScale scale) {
    if (scale == ColourScale::sequential) {
        return (value / 2.0 - range.low / 2.0) / (range.high / 2.0 - range.low / 2.0);
    }
    // Each side of zero over its own end: a loss of 4.7 % on a scale that
    // runs to -5 % is as deep a blue as a gain of 47 % on one to +50 % is a
    // red, not a near-white.
    if (value < 0.0) return range.low < 0.0 ? 0.5 - 0.5 * (value / range.low) : 0.0;
    return range.high > 0.0 ? 0.5 + 0.5 * (value / range.high) : 0.5;
}

Rgb palette(double t, ColourScale scale) {
    return scale == ColourScale::sequential ? interpolate(SEQUENTIAL, t)
                                            : interpolate(DIVERGING, t);
}

Rgb colour_of(double value, const ColourRange& range, ColourScale scale) {
    return palette(palette_position(value, range, scale), scale);
}

std::string tooltip_value(double value, ValueStyle style) {
    if (std::isnan(value)) return "not defined";
    if (style == ValueStyle::rate) return format_general(value * 100.0, 6) + "%";
    return format_general(value, 7);
}

std::string legend_label(double value, ValueStyle style) {
    std::string text = format_cell(value, style);
    if (style == ValueStyle::rate) text += "%";
    return text;
}

constexpr int CELL = 40;
constexpr int LEFT = 66;
constexpr int TOP = 8;
constexpr int BAR = 14;

// Where one map's parts go: the cells from (LEFT, TOP), the colour bar to
// their right.  The height also counts the legend lines under the cells.
struct Layout {
    int rows;
    int columns;
    int grid_width;
    int grid_height;
    int bar_x;
    int width;
};

Layout layout_of(const GridView& grid) {
    Layout l{};
    l.rows = static_cast<int>(grid.row_labels.size());
    l.columns = static_cast<int>(grid.column_labels.size());
    l.grid_width = l.columns * CELL;
    l.grid_height = l.rows * CELL;
    l.bar_x = LEFT + l.grid_width + 18;
    l.width = l.bar_x + BAR + 84;
    return l;
}

// The legend speaks of this map's own values: its range may be shared with
// maps whose values reach further.
struct OwnValues {
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
    bool clipped = false;  // some value lies beyond the range
};

OwnValues own_values(const GridView& grid, const ColourRange& range) {
    OwnValues own;
    for (std::size_t r = 0; r < grid.values.size(); ++r) {
        for (std::size_t k = 0; k < grid.values[r].size(); ++k) {
            const double v = grid.values[r][k];
            if (!std::isfinite(v) || grid.is_bound(r, k)) continue;
            own.min = std::min(own.min, v);
            own.max = std::max(own.max, v);
            own.clipped =
                own.clipped || v < range.low - range.slack || v > range.high + range.slack;
        }
    }
    return own;
}

// The names of the map's colour bar gradient and its bound hatch.
struct PaintIds {
    std::string gradient;
    std::string hatch;
};

// Colour bar: the gradient runs from the low end at the bottom to the high
// end at the top.  Bounds get a grey hatch instead of a colour.
void write_paints(std::ostringstream& out, const GridView& grid, const ColourRange& range,
                  const PaintIds& ids) {
    out << "<defs><linearGradient id=\"" << ids.gradient
        << "\" x1=\"0\" y1=\"1\" x2=\"0\" y2=\"0\">";
    constexpr int STOPS = 11;
    for (int s = 0; s < STOPS; ++s) {
        const double t = s / static_cast<double>(STOPS - 1);
        const double value = range.low + t * (range.high - range.low);
        const Rgb c = colour_of(value, range, grid.scale);
        out << "<stop offset=\"" << format_fixed(t, 2) << "\" stop-color=\"" << hex(c) << "\"/>";
    }
    out << "</linearGradient>";
    if (!grid.bound.empty()) {
        out << "<pattern id=\"" << ids.hatch
            << "\" patternUnits=\"userSpaceOnUse\" width=\"6\" height=\"6\" "
               "patternTransform=\"rotate(45)\"><rect width=\"6\" height=\"6\" "
               "fill=\"#f2f2f2\"/><line x1=\"0\" y1=\"0\" x2=\"0\" y2=\"6\" stroke=\"#c8c8c8\" "
               "stroke-width=\"2\"/></pattern>";
    }
    out << "</defs>\n";
}

// One cell: its colour, the hover text with the exact value, a dashed
// outline when the value lies beyond the range, and the printed value.
void write_cell(std::ostringstream& out, const GridView& grid, const ColourRange& range,
                const PaintIds& ids, int r, int k) {
    const auto row = static_cast<std::size_t>(r);
    const auto column = static_cast<std::size_t>(k);
    const double value = grid.values[row][column];
    const int x = LEFT + k * CELL;
    const int y = TOP + r * CELL;
    const bool undefined = std::isnan(value);
    const bool bound = grid.is_bound(row, column);
    const bool beyond = !undefined && !bound &&
                        (value < range.low - range.slack || value > range.high + range.slack);
    const Rgb fill = colour_of(value, range, grid.scale);
    const std::string fill_text = undefined ? std::string(UNDEFINED_FILL)
                                  : bound   ? "url(#" + ids.hatch + ")"
                                            : hex(fill);
    std::string hover = escaped(grid.row_axis) + ' ' + escaped(grid.row_labels[row]) + ", " +
                        escaped(grid.column_axis) + ' ' + escaped(grid.column_labels[column]) +
                        ": ";
    if (bound) {
        hover += "does not work; the wedge is at least " + tooltip_value(value, grid.style);
    } else {
        hover += tooltip_value(value, grid.style);
        if (beyond) hover += " (beyond the colour scale)";
    }
    out << "<rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << CELL << "\" height=\"" << CELL
        << "\" fill=\"" << fill_text << "\"><title>" << hover << "</title></rect>";
    if (beyond) {
        out << "<rect x=\"" << x + 2 << "\" y=\"" << y + 2 << "\" width=\"" << CELL - 4
            << "\" height=\"" << CELL - 4
            << "\" fill=\"none\" stroke=\"#000000\" stroke-width=\"2\" "
               "stroke-dasharray=\"4 2\" class=\"beyond\"/>";
    }
    const bool light_text = !undefined && !bound && dark(fill);
    out << "<text x=\"" << x + CELL / 2 << "\" y=\"" << y + CELL / 2 + 4
        << "\" text-anchor=\"middle\" class=\"cell\" fill=\""
        << (undefined    ? "#777777"
            : light_text ? "#ffffff"
                         : "#111111")
        << "\">" << escaped(cell_text(grid, row, column)) << "</text>\n";
}

// Axes: wife's classes along the bottom, husband's classes down the side.
void write_axes(std::ostringstream& out, const GridView& grid, const Layout& l) {
    for (int k = 0; k < l.columns; ++k) {
        out << "<text x=\"" << LEFT + k * CELL + CELL / 2 << "\" y=\"" << TOP + l.grid_height + 16
            << "\" text-anchor=\"middle\">"
            << escaped(grid.column_labels[static_cast<std::size_t>(k)]) << "</text>";
    }
    for (int r = 0; r < l.rows; ++r) {
        out << "<text x=\"" << LEFT - 6 << "\" y=\"" << TOP + r * CELL + CELL / 2 + 4
            << "\" text-anchor=\"end\">" << escaped(grid.row_labels[static_cast<std::size_t>(r)])
            << "</text>";
    }
    out << "\n<text x=\"" << LEFT + l.grid_width / 2 << "\" y=\"" << TOP + l.grid_height + 36
        << "\" text-anchor=\"middle\" class=\"axis\">" << escaped(grid.column_axis) << "</text>";
    out << "<text transform=\"translate(14 " << TOP + l.grid_height / 2
        << ") rotate(-90)\" text-anchor=\"middle\" class=\"axis\">" << escaped(grid.row_axis)
        << "</text>\n";
}

// Colour scale with its two ends and its middle; an end that the map's own
// values pass is marked "≥" or "≤".
void write_colour_bar(std::ostringstream& out, const GridView& grid, const ColourRange& range,
                      const OwnValues& own, const PaintIds& ids, const Layout& l) {
    out << "<rect x=\"" << l.bar_x << "\" y=\"" << TOP << "\" width=\"" << BAR << "\" height=\""
        << l.grid_height << "\" fill=\"url(#" << ids.gradient << ")\" stroke=\"#444444\"/>";
    // The ends, marked when the map's own values pass them, and the round
    // values between them.
    std::vector<std::pair<double, std::string>> ticks{
        {0.0,
         (own.max > range.high + range.slack ? "≥ " : "") + legend_label(range.high, grid.style)},
        {1.0,
         (own.min < range.low - range.slack ? "≤ " : "") + legend_label(range.low, grid.style)}};
    const double span = range.high - range.low;
    for (const double v : tick_values(range.low, range.high)) {
        const double fraction = (range.high - v) / span;
        if (fraction > 0.08 && fraction < 0.92)
            ticks.emplace_back(fraction, legend_label(v, grid.style));
    }
    for (const auto& [fraction, label] : ticks) {
        const int y = TOP + static_cast<int>(std::lround(fraction * l.grid_height));
        out << "<line x1=\"" << l.bar_x + BAR << "\" y1=\"" << y << "\" x2=\"" << l.bar_x + BAR + 4
            << "\" y2=\"" << y << "\" stroke=\"#444444\"/><text x=\"" << l.bar_x + BAR + 7
            << "\" y=\"" << y + 4 << "\">" << escaped(label) << "</text>";
    }
}

int legend_lines(const GridView& grid, const OwnValues& own) {
    return (own.clipped ? 2 : 0) + (grid.bound.empty() ? 0 : 1);
}

// What the marks in the cells mean: the dashed outline with the range of
// the map's own values, and the hatch of a bound.
void write_legend(std::ostringstream& out, const GridView& grid, const OwnValues& own,
                  const PaintIds& ids, const Layout& l) {
    int legend_y = TOP + l.grid_height + 54;
    if (own.clipped) {
        out << "\n<rect x=\"" << LEFT << "\" y=\"" << legend_y - 9
            << "\" width=\"12\" height=\"12\""
            << " fill=\"none\" stroke=\"#000000\" stroke-width=\"2\" stroke-dasharray=\"4 2\"/>"
            << "<text x=\"" << LEFT + 18 << "\" y=\"" << legend_y << "\" class=\"legend\">"
            << "dashed: beyond the colour scale, value as printed in the cell</text>";
        legend_y += 14;
        out << "<text x=\"" << LEFT + 18 << "\" y=\"" << legend_y << "\" class=\"legend\">"
            << "values of this map range from " << escaped(legend_label(own.min, grid.style))
            << " to " << escaped(legend_label(own.max, grid.style)) << "</text>";
        legend_y += 14;
    }
    if (!grid.bound.empty()) {
        out << "\n<rect x=\"" << LEFT << "\" y=\"" << legend_y - 9
            << "\" width=\"12\" height=\"12\" fill=\"url(#" << ids.hatch
            << ")\" stroke=\"#888888\"/><text x=\"" << LEFT + 18 << "\" y=\"" << legend_y
            << "\" class=\"legend\">" << escaped(BOUND_MARK)
            << ": does not work; the wedge is at least this bound</text>";
    }
}

}  // namespace

// One heatmap as an inline SVG element, with its axes and colour bar.
std::string render_heatmap(const GridView& grid, const ColourRange& range) {
    const Layout l = layout_of(grid);
    const OwnValues own = own_values(grid, range);
    const int height = TOP + l.grid_height + 46 + 14 * legend_lines(grid, own);
    const PaintIds ids{"scale-" + grid.id, "hatch-" + grid.id};

    std::ostringstream out;
    out << "<figure id=\"" << escaped(grid.id) << "\"><figcaption>" << escaped(grid.title);
    if (!grid.note.empty()) out << " <span class=\"note\">" << escaped(grid.note) << "</span>";
    out << "</figcaption>\n";
    out << "<svg width=\"" << l.width << "\" height=\"" << height << "\" viewBox=\"0 0 " << l.width
        << ' ' << height << "\" role=\"img\" aria-label=\"" << escaped(grid.title) << "\">\n";
    write_paints(out, grid, range, ids);
    for (int r = 0; r < l.rows; ++r) {
        for (int k = 0; k < l.columns; ++k) write_cell(out, grid, range, ids, r, k);
    }
    out << "<rect x=\"" << LEFT << "\" y=\"" << TOP << "\" width=\"" << l.grid_width
        << "\" height=\"" << l.grid_height << "\" fill=\"none\" stroke=\"#444444\"/>\n";
    write_axes(out, grid, l);
    write_colour_bar(out, grid, range, own, ids, l);
    write_legend(out, grid, own, ids, l);
    out << "\n</svg></figure>\n";
    return out.str();
}

}  // namespace coupletax
