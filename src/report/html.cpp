// The HTML report: one self-contained page with the summary, the
// verification and heatmaps over the type grid drawn as inline SVG.  No
// scripts and nothing fetched from elsewhere, so the file can be mailed,
// archived and opened offline as it is.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <sstream>

#include "report/format.hpp"
#include "report/html_text.hpp"
#include "report/report.hpp"
#include "report/svg_plot.hpp"
#include "report/view.hpp"

namespace coupletax {

namespace {

// Violations listed on the page; the rest are counted.
constexpr std::size_t VIOLATIONS_LISTED = 100;

std::string escaped(std::string_view text) { return html_escaped(text); }

struct Rgb {
    double r, g, b;
};

// Perceptually even low-to-high colours, and a blue-white-red scale for
// signed figures: blue for net transfers and negative rates, red for taxes.
constexpr std::array<Rgb, 5> SEQUENTIAL{
    {{68, 1, 84}, {59, 82, 139}, {33, 145, 140}, {94, 201, 98}, {253, 231, 37}}};
constexpr std::array<Rgb, 7> DIVERGING{{{33, 102, 172},
                                        {103, 169, 207},
                                        {209, 229, 240},
                                        {247, 247, 247},
                                        {253, 219, 199},
                                        {239, 138, 98},
                                        {178, 24, 43}}};
constexpr const char* UNDEFINED_FILL = "#dddddd";

template <std::size_t N>
Rgb interpolate(const std::array<Rgb, N>& stops, double t) {
    // t is clamped before it is scaled, so NaN and the infinities land on
    // an end of the scale instead of reaching the conversion to an index.
    if (!(t >= 0.0)) t = 0.0;
    if (!(t <= 1.0)) t = 1.0;
    const double position = t * static_cast<double>(N - 1);
    const auto lower = std::min(static_cast<std::size_t>(position), N - 2);
    const double f = position - static_cast<double>(lower);
    const Rgb& a = stops[lower];
    const Rgb& b = stops[lower + 1];
    return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f};
}

std::string hex(const Rgb& c) {
    const auto channel = [](double v) {
        return static_cast<unsigned>(std::lround(std::clamp(v, 0.0, 255.0)));
    };
    std::array<char, 8> text{};
    std::snprintf(text.data(), text.size(), "#%02x%02x%02x", channel(c.r), channel(c.g),
                  channel(c.b));
    return text.data();
}

bool dark(const Rgb& c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b < 128.0; }

// The value range that a heatmap's colours span.  Sequential maps run from
// the smallest to the largest value; diverging maps are symmetric about
// zero and reach a round number just above the 95th percentile of the
// magnitudes, so that a few extreme cells (the average rate of a couple
// that earns next to nothing) do not wash out the rest.  Cells beyond the
// range take the end colour, and so that no such cell passes for a value
// inside the scale, each gets a dashed outline, its hover text says so and
// the legend names the extreme values.  Bounds (non-workers' wedges) are
// not values and take no part in the range.
struct Range {
    double low = 0.0;
    double high = 1.0;
};

double round_up_nicely(double x) {
    if (!(x > 0.0) || !std::isfinite(x) || x > 1e300 || x < 1e-300) return x;
    const double power = std::pow(10.0, std::floor(std::log10(x)));
    for (const double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (m * power >= x) return m * power;
    }
    return 10.0 * power;
}

Range range_of(const std::vector<const GridView*>& grids) {
    std::vector<double> values;
    for (const GridView* grid : grids) {
        for (std::size_t r = 0; r < grid->values.size(); ++r) {
            for (std::size_t k = 0; k < grid->values[r].size(); ++k) {
                const double v = grid->values[r][k];
                if (std::isfinite(v) && !grid->is_bound(r, k)) values.push_back(v);
            }
        }
    }
    Range range;
    if (values.empty()) return range;
    const auto [min_it, max_it] = std::minmax_element(values.begin(), values.end());
    const double min = *min_it;
    const double max = *max_it;
    if (grids.front()->scale == ColourScale::sequential) {
        range.low = min;
        range.high = max > min ? max : min + 1.0;
    } else {
        std::vector<double> sizes;
        for (const double v : values) sizes.push_back(std::fabs(v));
        std::sort(sizes.begin(), sizes.end());
        const auto at = static_cast<std::size_t>(0.95 * static_cast<double>(sizes.size() - 1));
        double bound = round_up_nicely(sizes[at]);
        if (!(bound > 0.0)) bound = sizes.back() > 0.0 ? sizes.back() : 1.0;
        range.low = -bound;
        range.high = bound;
    }
    return range;
}

Rgb colour_of(double value, const Range& range, ColourScale scale) {
    const double t = (value / 2.0 - range.low / 2.0) / (range.high / 2.0 - range.low / 2.0);
    return scale == ColourScale::sequential ? interpolate(SEQUENTIAL, t)
                                            : interpolate(DIVERGING, t);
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

// One heatmap as an inline SVG element, with its axes and colour bar.
void write_heatmap(std::ostringstream& out, const GridView& grid, const Range& range) {
    constexpr int CELL = 40;
    constexpr int LEFT = 66;
    constexpr int TOP = 8;
    constexpr int BAR = 14;
    const int rows = static_cast<int>(grid.row_labels.size());
    const int columns = static_cast<int>(grid.column_labels.size());
    const int grid_width = columns * CELL;
    const int grid_height = rows * CELL;
    const int bar_x = LEFT + grid_width + 18;
    const int width = bar_x + BAR + 84;
    // The legend speaks of this map's own values: its range may be shared
    // with maps whose values reach further.
    bool clipped = false;
    double own_min = std::numeric_limits<double>::infinity();
    double own_max = -std::numeric_limits<double>::infinity();
    for (std::size_t r = 0; r < grid.values.size(); ++r) {
        for (std::size_t k = 0; k < grid.values[r].size(); ++k) {
            const double v = grid.values[r][k];
            if (!std::isfinite(v) || grid.is_bound(r, k)) continue;
            own_min = std::min(own_min, v);
            own_max = std::max(own_max, v);
            clipped = clipped || v < range.low || v > range.high;
        }
    }
    const bool has_bounds = !grid.bound.empty();
    const int legend_lines = (clipped ? 2 : 0) + (has_bounds ? 1 : 0);
    const int height = TOP + grid_height + 46 + 14 * legend_lines;
    const std::string gradient = "scale-" + grid.id;
    const std::string hatch = "hatch-" + grid.id;

    out << "<figure id=\"" << escaped(grid.id) << "\"><figcaption>" << escaped(grid.title);
    if (!grid.note.empty()) out << " <span class=\"note\">" << escaped(grid.note) << "</span>";
    out << "</figcaption>\n";
    out << "<svg width=\"" << width << "\" height=\"" << height << "\" viewBox=\"0 0 " << width
        << ' ' << height << "\" role=\"img\" aria-label=\"" << escaped(grid.title) << "\">\n";

    // Colour bar: the gradient runs from the low end at the bottom to the
    // high end at the top.  Bounds get a grey hatch instead of a colour.
    out << "<defs><linearGradient id=\"" << gradient << "\" x1=\"0\" y1=\"1\" x2=\"0\" y2=\"0\">";
    constexpr int STOPS = 11;
    for (int s = 0; s < STOPS; ++s) {
        const double t = s / static_cast<double>(STOPS - 1);
        const Rgb c = grid.scale == ColourScale::sequential ? interpolate(SEQUENTIAL, t)
                                                            : interpolate(DIVERGING, t);
        out << "<stop offset=\"" << format_fixed(t, 2) << "\" stop-color=\"" << hex(c) << "\"/>";
    }
    out << "</linearGradient>";
    if (has_bounds) {
        out << "<pattern id=\"" << hatch
            << "\" patternUnits=\"userSpaceOnUse\" width=\"6\" height=\"6\" "
               "patternTransform=\"rotate(45)\"><rect width=\"6\" height=\"6\" "
               "fill=\"#f2f2f2\"/><line x1=\"0\" y1=\"0\" x2=\"0\" y2=\"6\" stroke=\"#c8c8c8\" "
               "stroke-width=\"2\"/></pattern>";
    }
    out << "</defs>\n";

    for (int r = 0; r < rows; ++r) {
        for (int k = 0; k < columns; ++k) {
            const auto row = static_cast<std::size_t>(r);
            const auto column = static_cast<std::size_t>(k);
            const double value = grid.values[row][column];
            const int x = LEFT + k * CELL;
            const int y = TOP + r * CELL;
            const bool undefined = std::isnan(value);
            const bool bound = grid.is_bound(row, column);
            const bool beyond = !undefined && !bound && (value < range.low || value > range.high);
            const Rgb fill = colour_of(value, range, grid.scale);
            const std::string fill_text = undefined ? std::string(UNDEFINED_FILL)
                                          : bound   ? "url(#" + hatch + ")"
                                                    : hex(fill);
            std::string hover = escaped(grid.row_axis) + ' ' + escaped(grid.row_labels[row]) +
                                ", " + escaped(grid.column_axis) + ' ' +
                                escaped(grid.column_labels[column]) + ": ";
            if (bound) {
                hover += "does not work; the wedge is at least " + tooltip_value(value, grid.style);
            } else {
                hover += tooltip_value(value, grid.style);
                if (beyond) hover += " (beyond the colour scale)";
            }
            out << "<rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << CELL << "\" height=\""
                << CELL << "\" fill=\"" << fill_text << "\"><title>" << hover << "</title></rect>";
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
    }
    out << "<rect x=\"" << LEFT << "\" y=\"" << TOP << "\" width=\"" << grid_width << "\" height=\""
        << grid_height << "\" fill=\"none\" stroke=\"#444444\"/>\n";

    // Axes: wife's classes along the bottom, husband's classes down the side.
    for (int k = 0; k < columns; ++k) {
        out << "<text x=\"" << LEFT + k * CELL + CELL / 2 << "\" y=\"" << TOP + grid_height + 16
            << "\" text-anchor=\"middle\">"
            << escaped(grid.column_labels[static_cast<std::size_t>(k)]) << "</text>";
    }
    for (int r = 0; r < rows; ++r) {
        out << "<text x=\"" << LEFT - 6 << "\" y=\"" << TOP + r * CELL + CELL / 2 + 4
            << "\" text-anchor=\"end\">" << escaped(grid.row_labels[static_cast<std::size_t>(r)])
            << "</text>";
    }
    out << "\n<text x=\"" << LEFT + grid_width / 2 << "\" y=\"" << TOP + grid_height + 36
        << "\" text-anchor=\"middle\" class=\"axis\">" << escaped(grid.column_axis) << "</text>";
    out << "<text transform=\"translate(14 " << TOP + grid_height / 2
        << ") rotate(-90)\" text-anchor=\"middle\" class=\"axis\">" << escaped(grid.row_axis)
        << "</text>\n";

    // Colour scale with its two ends and its middle.
    out << "<rect x=\"" << bar_x << "\" y=\"" << TOP << "\" width=\"" << BAR << "\" height=\""
        << grid_height << "\" fill=\"url(#" << gradient << ")\" stroke=\"#444444\"/>";
    const double middle =
        grid.scale == ColourScale::diverging ? 0.0 : (range.low + range.high) / 2.0;
    const std::array<std::pair<double, std::string>, 3> ticks{{
        {0.0, (own_max > range.high ? "≥ " : "") + legend_label(range.high, grid.style)},
        {0.5, legend_label(middle, grid.style)},
        {1.0, (own_min < range.low ? "≤ " : "") + legend_label(range.low, grid.style)},
    }};
    for (const auto& [fraction, label] : ticks) {
        const int y = TOP + static_cast<int>(std::lround(fraction * grid_height));
        out << "<line x1=\"" << bar_x + BAR << "\" y1=\"" << y << "\" x2=\"" << bar_x + BAR + 4
            << "\" y2=\"" << y << "\" stroke=\"#444444\"/><text x=\"" << bar_x + BAR + 7
            << "\" y=\"" << y + 4 << "\">" << escaped(label) << "</text>";
    }
    // What the marks in the cells mean.
    int legend_y = TOP + grid_height + 54;
    if (clipped) {
        out << "\n<rect x=\"" << LEFT << "\" y=\"" << legend_y - 9
            << "\" width=\"12\" height=\"12\""
            << " fill=\"none\" stroke=\"#000000\" stroke-width=\"2\" stroke-dasharray=\"4 2\"/>"
            << "<text x=\"" << LEFT + 18 << "\" y=\"" << legend_y << "\" class=\"legend\">"
            << "dashed: beyond the colour scale, value as printed in the cell</text>";
        legend_y += 14;
        out << "<text x=\"" << LEFT + 18 << "\" y=\"" << legend_y << "\" class=\"legend\">"
            << "values of this map range from " << escaped(legend_label(own_min, grid.style))
            << " to " << escaped(legend_label(own_max, grid.style)) << "</text>";
        legend_y += 14;
    }
    if (has_bounds) {
        out << "\n<rect x=\"" << LEFT << "\" y=\"" << legend_y - 9
            << "\" width=\"12\" height=\"12\" fill=\"url(#" << hatch
            << ")\" stroke=\"#888888\"/><text x=\"" << LEFT + 18 << "\" y=\"" << legend_y
            << "\" class=\"legend\">" << escaped(BOUND_MARK)
            << ": does not work; the wedge is at least this bound</text>";
    }
    out << "\n</svg></figure>\n";
}

// The binding map: one cell per type with the directions in which its
// incentive conditions bind.
void write_mark_grid(std::ostringstream& out, const MarkGridView& grid) {
    constexpr int CELL = 40;
    constexpr int LEFT = 66;
    constexpr int TOP = 8;
    const int rows = static_cast<int>(grid.row_labels.size());
    const int columns = static_cast<int>(grid.column_labels.size());
    const int width = LEFT + columns * CELL + 20;
    const int height = TOP + rows * CELL + 46 + 14 * static_cast<int>(grid.legend.size());
    out << "<figure id=\"" << escaped(grid.id) << "\"><figcaption>" << escaped(grid.title)
        << " <span class=\"note\">" << escaped(grid.note) << "</span></figcaption>\n<svg width=\""
        << width << "\" height=\"" << height << "\" viewBox=\"0 0 " << width << ' ' << height
        << "\" role=\"img\" aria-label=\"" << escaped(grid.title) << "\">\n";
    // Light fills by combination: lower blue, higher orange, diagonal
    // green, mixtures in between.
    const auto fill_of = [](unsigned bits) -> const char* {
        switch (bits) {
            case 0:
                return "#ffffff";
            case 1:
                return "#c6dbef";
            case 2:
                return "#fdd0a2";
            case 4:
                return "#c7e9c0";
            default:
                return "#e0d3ec";
        }
    };
    for (int r = 0; r < rows; ++r) {
        for (int k = 0; k < columns; ++k) {
            const auto row = static_cast<std::size_t>(r);
            const auto column = static_cast<std::size_t>(k);
            const int x = LEFT + k * CELL;
            const int y = TOP + r * CELL;
            out << "<rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << CELL << "\" height=\""
                << CELL << "\" fill=\"" << fill_of(grid.categories[row][column])
                << "\" stroke=\"#dddddd\"><title>type (" << escaped(grid.row_labels[row]) << ","
                << escaped(grid.column_labels[column]) << "): " << escaped(grid.marks[row][column])
                << "</title></rect><text x=\"" << x + CELL / 2 << "\" y=\"" << y + CELL / 2 + 4
                << "\" text-anchor=\"middle\" class=\"cell\">" << escaped(grid.marks[row][column])
                << "</text>\n";
        }
    }
    out << "<rect x=\"" << LEFT << "\" y=\"" << TOP << "\" width=\"" << columns * CELL
        << "\" height=\"" << rows * CELL << "\" fill=\"none\" stroke=\"#444444\"/>\n";
    for (int k = 0; k < columns; ++k) {
        out << "<text x=\"" << LEFT + k * CELL + CELL / 2 << "\" y=\"" << TOP + rows * CELL + 16
            << "\" text-anchor=\"middle\">"
            << escaped(grid.column_labels[static_cast<std::size_t>(k)]) << "</text>";
    }
    for (int r = 0; r < rows; ++r) {
        out << "<text x=\"" << LEFT - 6 << "\" y=\"" << TOP + r * CELL + CELL / 2 + 4
            << "\" text-anchor=\"end\">" << escaped(grid.row_labels[static_cast<std::size_t>(r)])
            << "</text>";
    }
    out << "\n<text x=\"" << LEFT + columns * CELL / 2 << "\" y=\"" << TOP + rows * CELL + 36
        << "\" text-anchor=\"middle\" class=\"axis\">wife's wage class j (wage 0.1 j)</text>";
    out << "<text transform=\"translate(14 " << TOP + rows * CELL / 2
        << ") rotate(-90)\" text-anchor=\"middle\" class=\"axis\">husband's wage class i (wage 0.2 "
           "i)</text>\n";
    for (std::size_t n = 0; n < grid.legend.size(); ++n) {
        out << "<text x=\"" << LEFT << "\" y=\""
            << TOP + rows * CELL + 54 + 14 * static_cast<int>(n) << "\" class=\"legend\">"
            << escaped(grid.legend[n]) << "</text>";
    }
    out << "\n</svg></figure>\n";
}

// Heatmaps of the same figure share one colour range across the result,
// OTHER and the benchmark, so that equal colours mean equal values on the
// whole page.
using Ranges = std::map<std::string, Range>;

std::string figure_key(const std::string& id) {
    const std::size_t dash = id.find('-');
    return dash == std::string::npos ? id : id.substr(dash + 1);
}

void write_table(std::ostringstream& out, const std::vector<std::string>& columns,
                 const std::vector<ComparisonRow>& rows) {
    out << "<table>\n<tr><th></th>";
    for (const std::string& c : columns) out << "<th>" << escaped(c) << "</th>";
    out << "</tr>\n";
    for (const ComparisonRow& row : rows) {
        out << "<tr><td>" << escaped(row.label) << "</td>";
        for (const std::string& v : row.values) out << "<td>" << escaped(v) << "</td>";
        out << "</tr>\n";
    }
    out << "</table>\n";
}

// Each spouse's wedge against the spouse's own income, one line per class
// of the other spouse; a non-worker's bound as a triangle at zero income.
LinePlot wedge_plot(const AllocationAnalysis& a, bool wife, const std::string& id,
                    const std::string& source) {
    LinePlot plot;
    plot.id = id;
    plot.title = std::string(wife ? "Wife's" : "Husband's") +
                 " marginal tax rate (wedge) against " + (wife ? "her" : "his") + " income, " +
                 source;
    plot.note = std::string("(one line per ") + (wife ? "husband's" : "wife's") +
                " class; triangles: does not work, the wedge is at least the bound)";
    plot.x_axis = wife ? "wife's income y2 (her wage 0.1 j = 0.1 .. 1.0)"
                       : "husband's income y1 (his wage 0.2 i = 0.2 .. 2.0)";
    plot.y_axis =
        wife ? "wife's wedge 1 − c / (w2 − y2), %" : "husband's wedge 1 − c / (w1 − y1), %";
    for (int other = 1; other <= CLASS_COUNT; ++other) {
        PlotSeries series;
        series.label = wife ? "husband i = " + std::to_string(other) + " (wage " +
                                  format_general(other * 0.2, 2) + ")"
                            : "wife j = " + std::to_string(other) + " (wage " +
                                  format_general(other * 0.1, 2) + ")";
        for (int own = 1; own <= CLASS_COUNT; ++own) {
            const TypeFigures& f =
                a.figures[static_cast<std::size_t>(wife ? (other - 1) * CLASS_COUNT + (own - 1)
                                                        : (own - 1) * CLASS_COUNT + (other - 1))];
            const double wedge = wife ? f.wife_wedge : f.husband_wedge;
            const double bound = wife ? f.wife_wedge_bound : f.husband_wedge_bound;
            PlotPoint p;
            p.x = wife ? f.wife_income : f.husband_income;
            p.bound = std::isnan(wedge);
            p.y = p.bound ? bound : wedge;
            if (std::isnan(p.y)) continue;
            p.title = "type (" + std::to_string(f.husband_class) + "," +
                      std::to_string(f.wife_class) + "): income " + format_general(p.x, 7) +
                      (p.bound ? ", does not work, wedge at least " : ", wedge ") +
                      format_general(p.y * 100.0, 6) + "%";
            series.points.push_back(std::move(p));
        }
        plot.series.push_back(std::move(series));
    }
    return plot;
}

constexpr const char* STYLE =
    R"(body{font-family:"DejaVu Sans","Liberation Sans",Arial,"Noto Sans CJK JP","Noto Sans JP","IPAexGothic","IPAGothic","Hiragino Sans","Yu Gothic","Meiryo","MS Gothic",sans-serif;color:#222;background:#fff;margin:24px auto;max-width:1220px;padding:0 16px;font-size:14px}
h1{font-size:22px;margin-bottom:4px}
h2{font-size:18px;border-bottom:1px solid #ccc;padding-bottom:4px;margin-top:32px;break-after:avoid;page-break-after:avoid}
h3{break-after:avoid;page-break-after:avoid}
.verdict{display:inline-block;padding:4px 10px;border-radius:4px;font-weight:bold}
.passed{background:#d9f2d9;color:#135e13}
.failed{background:#f8d7d7;color:#8a1414}
table{border-collapse:collapse;margin:8px 0;max-width:100%}
td,th{padding:3px 12px;text-align:right;border-bottom:1px solid #e4e4e4;white-space:nowrap}
td:first-child,th:first-child{text-align:left;white-space:normal}
.maps{display:flex;flex-wrap:wrap;gap:16px 32px}
figure{margin:0;break-inside:avoid;page-break-inside:avoid}
figcaption{font-weight:bold;margin-bottom:4px;max-width:560px}
.note{font-weight:normal;color:#555;font-size:12px}
.latin{color:#555}
svg text{font-size:11px}
svg text.cell{font-size:10px}
svg text.axis{font-size:12px}
svg text.legend{font-size:11px;fill:#333}
svg .gridline{stroke:#e6e6e6}
svg .zeroline{stroke:#999999}
dt{font-weight:bold;margin-top:8px}
dd{margin-left:16px}
@media print{body{margin:0;max-width:none}section{break-before:auto}.maps{display:block}figure{margin:0 0 12px 0}}
)";

struct Source {
    std::string prefix;  // ids
    std::string name;    // in captions
    const Allocation* allocation;
    const AllocationAnalysis* analysis;
};

}  // namespace

std::string render_html(const Report& report, std::string_view file_label,
                        const Comparison* comparison) {
    const AllocationAnalysis& r = report.result;
    const Benchmark& benchmark = *report.benchmark;
    std::vector<Source> sources{{"result-", "the result", &report.allocation, &r}};
    if (comparison != nullptr) {
        sources.push_back(
            {"other-", "the other file", &comparison->other.allocation, &comparison->other.result});
    }
    sources.push_back(
        {"benchmark-", "the linear benchmark", &benchmark.allocation, &benchmark.analysis});

    std::vector<std::vector<GridView>> maps;
    for (const Source& s : sources)
        maps.push_back(allocation_grids(*s.allocation, *s.analysis, s.prefix));
    const GridView gain_map = utility_gain_grid(report);

    Ranges ranges;
    for (std::size_t k = 0; k < maps.front().size(); ++k) {
        std::vector<const GridView*> same;
        for (const auto& m : maps) same.push_back(&m[k]);
        ranges[figure_key(maps.front()[k].id)] = range_of(same);
    }
    // Both spouses' hours on one scale, so that a colour means the same
    // share of the time endowment for husbands and wives; likewise both
    // wedges.
    for (const ValueStyle style : {ValueStyle::hours}) {
        std::vector<const GridView*> hours;
        for (const auto& m : maps) {
            for (const GridView& g : m) {
                if (g.style == style) hours.push_back(&g);
            }
        }
        const Range shared = range_of(hours);
        ranges["husband-hours"] = shared;
        ranges["wife-hours"] = shared;
    }
    ranges["utility-gain"] = range_of({&gain_map});

    const std::string label = escaped(printable_label(file_label));
    const std::string latin = file_name_in_latin(file_label);
    std::ostringstream out;
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        << "<title>coupletax report: " << label;
    if (!latin.empty()) out << " (" << escaped(latin) << ")";
    out << "</title>\n<style>\n" << STYLE << "</style>\n</head>\n<body>\n";
    out << "<h1>Optimal income tax for married couples: report</h1>\n";
    out << "<p>Result file <code lang=\"ja\">" << label << "</code>";
    if (!latin.empty()) out << " <span class=\"latin\">(" << escaped(latin) << ")</span>";
    out << ": 100 couple types, husband's wage class i = 1..10 (wage 0.2&#8202;i) and "
           "wife's wage class j = 1..10 (wage 0.1&#8202;j).</p>\n";
    if (comparison != nullptr) {
        const std::string other_latin = file_name_in_latin(comparison->label);
        out << "<p>Compared with <code lang=\"ja\">" << escaped(printable_label(comparison->label))
            << "</code>";
        if (!other_latin.empty()) {
            out << " <span class=\"latin\">(" << escaped(other_latin) << ")</span>";
        }
        out << ", whose verification " << escaped(verdict_line(comparison->other.result))
            << ".</p>\n";
    }
    out << "<p class=\"verdict " << (r.verified() ? "passed" : "failed") << "\">Verification "
        << escaped(verdict_line(r)) << "</p>\n";

    const std::vector<std::string> columns = comparison_columns(comparison);
    out << "<section id=\"summary\">\n<h2>Summary</h2>\n";
    write_table(out, columns, comparison_rows(report, comparison));
    out << "<p>" << escaped(benchmark_line(report)) << ".</p>\n<p>"
        << escaped(welfare_gain_line(report)) << ".</p>\n";
    if (comparison != nullptr) {
        out << "<p id=\"gain-share\">" << escaped(gain_share_line(report, file_label, *comparison))
            << ".</p>\n";
    }
    out << "</section>\n";

    out << "<section id=\"structure\">\n<h2>The structure of the schedule</h2>\n"
        << "<p>Marginal tax rates are the wedges 1 − c / (w − y) of each spouse.</p>\n";
    write_table(out, columns, structure_rows(report, comparison));
    const auto sentences = [&](const Report& rep, const std::string& who) {
        out << "<h3>" << escaped(who) << "</h3>\n<ul>\n";
        for (const std::string& s : jointness_sentences(rep.result)) {
            out << "<li>" << escaped(s) << "</li>\n";
        }
        std::string pooling;
        for (const std::string& line : pooling_lines(rep.result, 1000000)) pooling += line;
        out << "<li>" << escaped(pooling) << "</li>\n<li>" << escaped(gains_sentence(rep))
            << "</li>\n</ul>\n";
    };
    sentences(report, "The result");
    if (comparison != nullptr) sentences(comparison->other, "The other file");
    out << "</section>\n";

    out << "<section id=\"verification\">\n<h2>Verification</h2>\n<ul>\n";
    for (const VerificationLine& line : verification_lines(r)) {
        out << "<li><b>" << escaped(line.label) << ":</b> " << escaped(line.text);
        for (const std::string& more : line.continuation) out << ' ' << escaped(more);
        out << "</li>\n";
    }
    out << "</ul>\n";
    if (!r.verified()) {
        out << "<h3>Violations</h3>\n<ol>\n";
        const std::size_t shown = std::min(r.violations.size(), VIOLATIONS_LISTED);
        for (std::size_t k = 0; k < shown; ++k) {
            out << "<li>" << escaped(r.violations[k].description) << "</li>\n";
        }
        out << "</ol>\n";
        if (r.violations.size() > shown) {
            out << "<p>... and " << r.violations.size() - shown << " more.</p>\n";
        }
    }
    out << "</section>\n";

    // The plots: per spouse one range for all sources.
    out << "<section id=\"wedge-plots\">\n<h2>Marginal tax rates against own income</h2>\n"
        << "<p>Each spouse's wedge against the spouse's own income, one line per class of the "
           "other spouse; axes on the same scale for every file. Hover over a point for its "
           "type and exact value.</p>\n<div class=\"maps\">\n";
    for (const bool wife : {false, true}) {
        std::vector<LinePlot> plots;
        for (const Source& s : sources) {
            plots.push_back(wedge_plot(
                *s.analysis, wife, s.prefix + (wife ? "wife" : "husband") + "-wedge-plot", s.name));
        }
        std::vector<const LinePlot*> all;
        for (const LinePlot& p : plots) all.push_back(&p);
        const PlotRange range = plot_range(all);
        for (const LinePlot& p : plots) out << render_line_plot(p, range);
    }
    out << "</div>\n</section>\n";

    out << "<section id=\"binding-maps\">\n<h2>Binding incentive conditions</h2>\n"
        << "<div class=\"maps\">\n";
    for (const Source& s : sources) {
        MarkGridView g = binding_grid(*s.analysis, s.prefix + "binding");
        g.title += ", " + s.name;
        write_mark_grid(out, g);
    }
    out << "</div>\n</section>\n";

    for (std::size_t n = 0; n < sources.size(); ++n) {
        const Source& s = sources[n];
        const std::string section = s.prefix + "maps";
        out << "<section id=\"" << section << "\">\n";
        if (s.prefix == "result-") {
            out << "<h2>The tax system of the result</h2>\n<p>Rows are the husband's wage "
                   "classes, columns the wife's. Hover over a cell for its exact value; grey "
                   "cells have no value, hatched cells a bound.</p>\n";
        } else if (s.prefix == "other-") {
            out << "<h2>The tax system of the other file</h2>\n<p>"
                << escaped(printable_label(comparison->label))
                << ". Colours match those of the result.</p>\n";
        } else {
            out << "<h2>The linear benchmark</h2>\n<p>" << escaped(benchmark_line(report))
                << ". Colours match those of the result above.</p>\n";
        }
        out << "<div class=\"maps\">\n";
        for (const GridView& grid : maps[n]) write_heatmap(out, grid, ranges[figure_key(grid.id)]);
        if (s.prefix == "result-") write_heatmap(out, gain_map, ranges["utility-gain"]);
        out << "</div>\n</section>\n";
    }

    out << "<section id=\"definitions\">\n<h2>How to read the figures</h2>\n<dl>\n"
        << "<dt>Bundle</dt><dd>What a type consumes (c) and what the husband (y1) and the wife "
           "(y2) earn. Hours are earnings over the spouse's own wage; utility is ln c + "
           "ln(1 − h1) + ln(1 − h2).</dd>\n"
        << "<dt>Marginal tax rate (wedge)</dt><dd>The gap between what one more unit of a "
           "spouse's income is worth to the couple in consumption at its bundle, c / (w − y), "
           "and one: 1 − c / (w − y). A couple facing a tax schedule that takes the share t of "
           "an extra unit of income equates c / (w − y) with 1 − t, so the wedge is the "
           "marginal rate it faces; under the linear benchmark it is exactly the statutory rate "
           "of every working spouse.</dd>\n"
        << "<dt>Bound of a non-worker</dt><dd>A spouse who does not work has no interior "
           "first-order condition: not working only says that the first hour would not pay, "
           "i.e. the rate on it is at least 1 − c / w. It is shown as ≥ that bound, on a "
           "hatched cell.</dd>\n"
        << "<dt>Jointness</dt><dd>Whether a spouse's marginal rate depends on the other "
           "spouse's earnings. Along each column the wife's wedge is followed as her husband's "
           "class rises, and each step between two types in which she works counts as a rise, a "
           "fall, or as staying when it moves by at most "
        << format_general(WEDGE_STEP_TOLERANCE * 100.0, 3)
        << " percentage point; over all types in which she works, Spearman's rank correlation "
           "of her wedge with her husband's income. The same for the husband along the rows "
           "against his wife's income.</dd>\n"
        << "<dt>Participation</dt><dd>The number of types in which both, only the husband, "
           "only the wife or neither spouse has a positive income.</dd>\n"
        << "<dt>Pooling</dt><dd>Types that get exactly the same bundle (all three numbers "
           "equal): the schedule does not tell them apart.</dd>\n"
        << "<dt>Incentive conditions</dt><dd>Every type must value its own bundle at least as "
           "much as the bundle of each neighbouring type (husband's and wife's class each "
           "within one), valued at its own wages. A condition is violated when the neighbour's "
           "bundle is better by more than "
        << format_general(BINDING_TOLERANCE, 3)
        << ", and binding when the two utilities lie within that of each other; the tolerance "
           "covers the rounding of the file's six decimals. The binding map shows, per type, "
           "whether the neighbour it is indifferent to has lower wages (L: both classes at "
           "most its own and one below), higher wages (H: both at least and one above) or is "
           "a mixed diagonal neighbour (D: one class above, the other below).</dd>\n"
        << "<dt>Budget</dt><dd>Total earnings minus total consumption, the government's surplus; "
           "it must be zero within "
        << format_general(BUDGET_TOLERANCE, 3) << ".</dd>\n"
        << "<dt>Tax and average rate</dt><dd>T = y1 + y2 − c, negative for a net transfer; the "
           "average rate is T / (y1 + y2).</dd>\n"
        << "<dt>Tax change per unit of extra income (secondary)</dt><dd>Between two types that "
           "differ by one class of one spouse, the change of T over the change of that "
           "spouse's earnings. The other spouse's earnings may change along the step as well, "
           "and their tax is part of the change, so this is the tax on the couple's move per "
           "unit of this spouse's extra earnings, not a marginal rate. Steps over which the "
           "spouse's earnings change by less than "
        << format_general(MIN_EARNINGS_CHANGE, 3) << " are left out.</dd>\n"
        << "<dt>Welfare gain</dt><dd>The sum of utilities of the result minus that of the "
           "linear benchmark, also given as the uniform rise of every couple's benchmark "
           "consumption that would add as much. With another file, the share of that file's "
           "gain that the result reaches.</dd>\n"
        << "</dl>\n</section>\n</body>\n</html>\n";
    return out.str();
}

}  // namespace coupletax
