// The HTML report: one self-contained page with the summary, the
// verification and heatmaps over the type grid drawn as inline SVG.  No
// scripts and nothing fetched from elsewhere, so the file can be mailed,
// archived and opened offline as it is.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <sstream>

#include "report/format.hpp"
#include "report/report.hpp"
#include "report/view.hpp"

namespace coupletax {

namespace {

// Violations listed on the page; the rest are counted.
constexpr std::size_t VIOLATIONS_LISTED = 100;

std::string escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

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
// range take the end colour and the legend says so.
struct Range {
    double low = 0.0;
    double high = 1.0;
    bool clipped_low = false;
    bool clipped_high = false;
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
        for (const auto& row : grid->values) {
            for (const double v : row) {
                if (std::isfinite(v)) values.push_back(v);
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
    range.clipped_low = min < range.low;
    range.clipped_high = max > range.high;
    return range;
}

Rgb colour_of(double value, const Range& range, ColourScale scale) {
    const double t = (value - range.low) / (range.high - range.low);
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
    const int width = bar_x + BAR + 70;
    const int height = TOP + grid_height + 46;
    const std::string gradient = "scale-" + grid.id;

    out << "<figure id=\"" << escaped(grid.id) << "\"><figcaption>" << escaped(grid.title);
    if (!grid.note.empty()) out << " <span class=\"note\">" << escaped(grid.note) << "</span>";
    out << "</figcaption>\n";
    out << "<svg width=\"" << width << "\" height=\"" << height << "\" viewBox=\"0 0 " << width
        << ' ' << height << "\" role=\"img\" aria-label=\"" << escaped(grid.title) << "\">\n";

    // Colour bar: the gradient runs from the low end at the bottom to the
    // high end at the top.
    out << "<defs><linearGradient id=\"" << gradient << "\" x1=\"0\" y1=\"1\" x2=\"0\" y2=\"0\">";
    constexpr int STOPS = 11;
    for (int s = 0; s < STOPS; ++s) {
        const double t = s / static_cast<double>(STOPS - 1);
        const Rgb c = grid.scale == ColourScale::sequential ? interpolate(SEQUENTIAL, t)
                                                            : interpolate(DIVERGING, t);
        out << "<stop offset=\"" << format_fixed(t, 2) << "\" stop-color=\"" << hex(c) << "\"/>";
    }
    out << "</linearGradient></defs>\n";

    for (int r = 0; r < rows; ++r) {
        for (int k = 0; k < columns; ++k) {
            const double value =
                grid.values[static_cast<std::size_t>(r)][static_cast<std::size_t>(k)];
            const int x = LEFT + k * CELL;
            const int y = TOP + r * CELL;
            const bool undefined = std::isnan(value);
            const Rgb fill = colour_of(value, range, grid.scale);
            out << "<rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << CELL << "\" height=\""
                << CELL << "\" fill=\"" << (undefined ? UNDEFINED_FILL : hex(fill)) << "\"><title>"
                << escaped(grid.row_axis) << ' '
                << escaped(grid.row_labels[static_cast<std::size_t>(r)]) << ", "
                << escaped(grid.column_axis) << ' '
                << escaped(grid.column_labels[static_cast<std::size_t>(k)]) << ": "
                << tooltip_value(value, grid.style) << "</title></rect>";
            out << "<text x=\"" << x + CELL / 2 << "\" y=\"" << y + CELL / 2 + 4
                << "\" text-anchor=\"middle\" class=\"cell\" fill=\""
                << (undefined    ? "#777777"
                    : dark(fill) ? "#ffffff"
                                 : "#111111")
                << "\">" << (undefined ? std::string("—") : escaped(format_cell(value, grid.style)))
                << "</text>\n";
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
        {0.0, (range.clipped_high ? "≥ " : "") + legend_label(range.high, grid.style)},
        {0.5, legend_label(middle, grid.style)},
        {1.0, (range.clipped_low ? "≤ " : "") + legend_label(range.low, grid.style)},
    }};
    for (const auto& [fraction, label] : ticks) {
        const int y = TOP + static_cast<int>(std::lround(fraction * grid_height));
        out << "<line x1=\"" << bar_x + BAR << "\" y1=\"" << y << "\" x2=\"" << bar_x + BAR + 4
            << "\" y2=\"" << y << "\" stroke=\"#444444\"/><text x=\"" << bar_x + BAR + 7
            << "\" y=\"" << y + 4 << "\">" << escaped(label) << "</text>";
    }
    out << "\n</svg></figure>\n";
}

// Heatmaps of the same figure share one colour range across the result and
// the benchmark, so that equal colours mean equal values on the whole page.
using Ranges = std::map<std::string, Range>;

std::string figure_key(const std::string& id) {
    const std::size_t dash = id.find('-');
    return dash == std::string::npos ? id : id.substr(dash + 1);
}

void write_table(std::ostringstream& out, const Report& report) {
    out << "<table>\n<tr><th></th><th>result</th><th>linear benchmark</th><th>change</th></tr>\n";
    for (const ComparisonRow& row : comparison_rows(report)) {
        out << "<tr><td>" << escaped(row.label) << "</td><td>" << escaped(row.result) << "</td><td>"
            << escaped(row.benchmark) << "</td><td>" << escaped(row.change) << "</td></tr>\n";
    }
    out << "</table>\n";
}

constexpr const char* STYLE =
    R"(body{font-family:"DejaVu Sans","Liberation Sans",Arial,sans-serif;color:#222;background:#fff;margin:24px auto;max-width:1220px;padding:0 16px;font-size:14px}
h1{font-size:22px;margin-bottom:4px}
h2{font-size:18px;border-bottom:1px solid #ccc;padding-bottom:4px;margin-top:32px}
.verdict{display:inline-block;padding:4px 10px;border-radius:4px;font-weight:bold}
.passed{background:#d9f2d9;color:#135e13}
.failed{background:#f8d7d7;color:#8a1414}
table{border-collapse:collapse;margin:8px 0}
td,th{padding:3px 12px;text-align:right;border-bottom:1px solid #e4e4e4}
td:first-child,th:first-child{text-align:left}
.maps{display:flex;flex-wrap:wrap;gap:16px 32px}
figure{margin:0}
figcaption{font-weight:bold;margin-bottom:4px;max-width:560px}
.note{font-weight:normal;color:#555;font-size:12px}
svg text{font-size:11px}
svg text.cell{font-size:10px}
svg text.axis{font-size:12px}
dt{font-weight:bold;margin-top:8px}
dd{margin-left:16px}
)";

}  // namespace

std::string render_html(const Report& report, std::string_view file_label) {
    const AllocationAnalysis& r = report.result;
    const Benchmark& benchmark = *report.benchmark;
    const std::vector<GridView> result_maps = allocation_grids(report.allocation, r, "result-");
    const std::vector<GridView> benchmark_maps =
        allocation_grids(benchmark.allocation, benchmark.analysis, "benchmark-");
    const GridView gain_map = utility_gain_grid(report);

    Ranges ranges;
    for (std::size_t k = 0; k < result_maps.size(); ++k) {
        ranges[figure_key(result_maps[k].id)] = range_of({&result_maps[k], &benchmark_maps[k]});
    }
    // Both spouses' hours on one scale, so that a colour means the same
    // share of the time endowment for husbands and wives.
    {
        std::vector<const GridView*> hours;
        for (const auto* maps : {&result_maps, &benchmark_maps}) {
            for (const GridView& g : *maps) {
                if (g.style == ValueStyle::hours) hours.push_back(&g);
            }
        }
        const Range shared = range_of(hours);
        ranges["husband-hours"] = shared;
        ranges["wife-hours"] = shared;
    }
    ranges["utility-gain"] = range_of({&gain_map});

    const std::string label = escaped(printable_label(file_label));
    std::ostringstream out;
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        << "<title>coupletax report: " << label << "</title>\n<style>\n"
        << STYLE << "</style>\n</head>\n<body>\n";
    out << "<h1>Optimal income tax for married couples: report</h1>\n";
    out << "<p>Result file <code>" << label
        << "</code>: 100 couple types, husband's wage class i = 1..10 (wage 0.2&#8202;i) and "
           "wife's wage class j = 1..10 (wage 0.1&#8202;j).</p>\n";
    out << "<p class=\"verdict " << (r.verified() ? "passed" : "failed") << "\">Verification "
        << escaped(verdict_line(r)) << "</p>\n";

    out << "<section id=\"summary\">\n<h2>Summary</h2>\n";
    write_table(out, report);
    out << "<p>" << escaped(benchmark_line(report)) << ".</p>\n<p>"
        << escaped(welfare_gain_line(report)) << ".</p>\n</section>\n";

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

    out << "<section id=\"result-maps\">\n<h2>The tax system of the result</h2>\n"
        << "<p>Rows are the husband's wage classes, columns the wife's. Hover over a cell for "
           "its exact value; grey cells have no value.</p>\n<div class=\"maps\">\n";
    for (const GridView& grid : result_maps) write_heatmap(out, grid, ranges[figure_key(grid.id)]);
    write_heatmap(out, gain_map, ranges["utility-gain"]);
    out << "</div>\n</section>\n";

    out << "<section id=\"benchmark-maps\">\n<h2>The linear benchmark</h2>\n<p>"
        << escaped(benchmark_line(report))
        << ". Colours match those of the result above.</p>\n<div class=\"maps\">\n";
    for (const GridView& grid : benchmark_maps) {
        write_heatmap(out, grid, ranges[figure_key(grid.id)]);
    }
    out << "</div>\n</section>\n";

    out << "<section id=\"definitions\">\n<h2>How to read the figures</h2>\n<dl>\n"
        << "<dt>Bundle</dt><dd>What a type consumes (c) and what the husband (y1) and the wife "
           "(y2) earn. Hours are earnings over the spouse's own wage; utility is ln c + "
           "ln(1 − h1) + ln(1 − h2).</dd>\n"
        << "<dt>Incentive conditions</dt><dd>Every type must value its own bundle at least as "
           "much as the bundle of each neighbouring type (husband's and wife's class each "
           "within one), valued at its own wages. A condition is violated when the neighbour's "
           "bundle is better by more than "
        << format_general(BINDING_TOLERANCE, 3)
        << ", and binding when the two utilities lie within that of each other; the tolerance "
           "covers the rounding of the file's six decimals.</dd>\n"
        << "<dt>Budget</dt><dd>Total earnings minus total consumption, the government's surplus; "
           "it must be zero within "
        << format_general(BUDGET_TOLERANCE, 3) << ".</dd>\n"
        << "<dt>Tax and average rate</dt><dd>T = y1 + y2 − c, negative for a net transfer; the "
           "average rate is T / (y1 + y2).</dd>\n"
        << "<dt>Marginal rates</dt><dd>Between two types that differ by one class of one "
           "spouse, the change of T over the change of that spouse's earnings. The other "
           "spouse's earnings may change along the step as well, and their tax is part of the "
           "change, so the figure is the tax on the couple's move per unit of this spouse's "
           "extra earnings. Steps over which the spouse's earnings change by less than "
        << format_general(MIN_EARNINGS_CHANGE, 3) << " are left out.</dd>\n"
        << "<dt>Welfare gain</dt><dd>The sum of utilities of the result minus that of the "
           "linear benchmark, also given as the uniform rise of every couple's benchmark "
           "consumption that would add as much.</dd>\n"
        << "</dl>\n</section>\n</body>\n</html>\n";
    return out.str();
}

}  // namespace coupletax
