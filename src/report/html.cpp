// The HTML report: one self-contained page with the summary, the structure
// of the schedule, the verification, and plots and maps drawn as inline
// SVG.  No scripts and nothing fetched from elsewhere, so the file can be
// mailed, archived and opened offline as it is.
#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "analysis/format.hpp"
#include "report/html_text.hpp"
#include "report/report.hpp"
#include "report/svg_heatmap.hpp"
#include "report/svg_mark_grid.hpp"
#include "report/svg_plot.hpp"
#include "report/view.hpp"

namespace coupletax {

namespace {

// Violations listed on the page; the rest are counted.
constexpr std::size_t VIOLATIONS_LISTED = 100;

std::string escaped(std::string_view text) { return html_escaped(text); }

// Heatmaps of the same figure share one colour range across the result,
// OTHER and the benchmark, so that equal colours mean equal values on the
// whole page.
using Ranges = std::map<std::string, ColourRange>;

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
caption{text-align:left;font-weight:bold;padding:4px 0}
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

// One file whose tax system the page shows: the result, the other file of
// --compare, or the linear benchmark.
struct Source {
    std::string prefix;  // ids
    std::string name;    // in captions
    const Allocation* allocation;
    const AllocationAnalysis* analysis;
};

// In the order of the page: the result, the other file, the benchmark.
std::vector<Source> sources_of(const Report& report, const Comparison* comparison) {
    std::vector<Source> sources;
    sources.reserve(3);
    sources.push_back({"result-", "the result", &report.allocation, &report.result});
    if (comparison != nullptr) {
        sources.push_back(
            {"other-", "the other file", &comparison->other.allocation, &comparison->other.result});
    }
    sources.push_back({"benchmark-", "the linear benchmark", &report.benchmark->allocation,
                       &report.benchmark->analysis});
    return sources;
}

// The heatmaps of each source, in the order of `sources`.
std::vector<std::vector<GridView>> heatmaps_of(const std::vector<Source>& sources) {
    std::vector<std::vector<GridView>> maps;
    maps.reserve(sources.size());
    for (const Source& s : sources) {
        maps.push_back(allocation_grids(*s.allocation, *s.analysis, s.prefix));
    }
    return maps;
}

// The maps of every source with the given style.
std::vector<const GridView*> heatmaps_styled(const std::vector<std::vector<GridView>>& maps,
                                             ValueStyle style) {
    std::vector<const GridView*> styled;
    for (const auto& m : maps) {
        for (const GridView& g : m) {
            if (g.style == style) styled.push_back(&g);
        }
    }
    return styled;
}

// Each figure's range over all sources, the hours' over both spouses too,
// and the range of the utility gain, which only the result has.
Ranges shared_ranges(const std::vector<std::vector<GridView>>& maps, const GridView& gain_map) {
    Ranges ranges;
    for (std::size_t k = 0; k < maps.front().size(); ++k) {
        std::vector<const GridView*> same;
        same.reserve(maps.size());
        for (const auto& m : maps) same.push_back(&m[k]);
        ranges[figure_key(maps.front()[k].id)] = colour_range(same);
    }
    // Both spouses' hours on one scale, so that a colour means the same
    // share of the time endowment for husbands and wives.
    const ColourRange hours = colour_range(heatmaps_styled(maps, ValueStyle::hours));
    ranges["husband-hours"] = hours;
    ranges["wife-hours"] = hours;
    ranges["utility-gain"] = colour_range({&gain_map});
    return ranges;
}

// A file's name as the page shows it, with its transliteration if it has one.
void write_file_name(std::ostringstream& out, std::string_view file_label) {
    const std::string latin = file_name_in_latin(file_label);
    out << "<code lang=\"ja\">" << escaped(printable_label(file_label)) << "</code>";
    if (!latin.empty()) out << " <span class=\"latin\">(" << escaped(latin) << ")</span>";
}

// From the doctype to the verdict: the head with the title and the style,
// the files the page is about, and whether the result passed.
void write_opening(std::ostringstream& out, const AllocationAnalysis& r,
                   std::string_view file_label, const Comparison* comparison) {
    const std::string latin = file_name_in_latin(file_label);
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        << "<title>coupletax report: " << escaped(printable_label(file_label));
    if (!latin.empty()) out << " (" << escaped(latin) << ")";
    out << "</title>\n<style>\n" << STYLE << "</style>\n</head>\n<body>\n";
    out << "<h1>Optimal income tax for married couples: report</h1>\n";
    out << "<p>Result file ";
    write_file_name(out, file_label);
    out << ": 100 couple types, husband's wage class i = 1..10 (wage 0.2&#8202;i) and "
           "wife's wage class j = 1..10 (wage 0.1&#8202;j).</p>\n";
    if (comparison != nullptr) {
        out << "<p>Compared with ";
        write_file_name(out, comparison->label);
        out << ", whose verification " << escaped(verdict_line(comparison->other.result))
            << ".</p>\n";
    }
    out << "<p class=\"verdict " << (r.verified() ? "passed" : "failed") << "\">Verification "
        << escaped(verdict_line(r)) << "</p>\n";
}

void write_summary(std::ostringstream& out, const Report& report, std::string_view file_label,
                   const Comparison* comparison) {
    out << "<section id=\"summary\">\n<h2>Summary</h2>\n";
    write_table(out, comparison_columns(comparison), comparison_rows(report, comparison));
    out << "<p>" << escaped(benchmark_line(report)) << ".</p>\n<p>"
        << escaped(welfare_gain_line(report)) << ".</p>\n";
    if (comparison != nullptr) {
        out << "<p id=\"gain-share\">" << escaped(gain_share_line(report, file_label, *comparison))
            << ".</p>\n";
    }
    out << "</section>\n";
}

// How often one spouse's wedge falls, rises and stays per step of the
// other spouse's class, one column per own class.
void write_step_table(std::ostringstream& out, const StepTable& t) {
    out << "<table class=\"steps\">\n<caption>" << escaped(t.title) << "</caption>\n<tr><th>"
        << escaped(t.class_label) << "</th>";
    for (std::size_t k = 1; k <= t.fall.size(); ++k) out << "<th>" << k << "</th>";
    out << "</tr>\n";
    for (const auto& [row_name, counts] :
         {std::pair<const char*, const std::vector<int>*>{"fall", &t.fall},
          {"rise", &t.rise},
          {"stay", &t.stay}}) {
        out << "<tr><td>" << row_name << "</td>";
        for (const int n : *counts) out << "<td>" << n << "</td>";
        out << "</tr>\n";
    }
    out << "</table>\n";
}

// One file's jointness, pooling and gains, under the heading `who`.
void write_structure_of(std::ostringstream& out, const Report& rep, const std::string& who) {
    out << "<h3>" << escaped(who) << "</h3>\n<ul>\n";
    for (const std::string& s : jointness_sentences(rep.result)) {
        out << "<li>" << escaped(s) << "</li>\n";
    }
    out << "</ul>\n";
    for (const StepTable& t : jointness_tables(rep.result)) write_step_table(out, t);
    out << "<ul>\n";
    std::string pooling;
    for (const std::string& line : pooling_lines(rep.result, 1000000)) pooling += line;
    out << "<li>" << escaped(pooling) << "</li>\n<li>" << escaped(gains_sentence(rep))
        << "</li>\n</ul>\n";
}

void write_structure(std::ostringstream& out, const Report& report, const Comparison* comparison) {
    out << "<section id=\"structure\">\n<h2>The structure of the schedule</h2>\n"
        << "<p>Marginal tax rates are the wedges 1 − c / (w − y) of each spouse.</p>\n";
    write_table(out, comparison_columns(comparison), structure_rows(report, comparison));
    write_structure_of(out, report, "The result");
    if (comparison != nullptr) write_structure_of(out, comparison->other, "The other file");
    out << "</section>\n";
}

// The checks and their outcome; after a failure the first violations.
void write_verification(std::ostringstream& out, const AllocationAnalysis& r) {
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
}

// The plots: per spouse one range for all sources.
void write_wedge_plots(std::ostringstream& out, const std::vector<Source>& sources) {
    out << "<section id=\"wedge-plots\">\n<h2>Marginal tax rates against own income</h2>\n"
        << "<p>Each spouse's wedge against the spouse's own income, one line per class of the "
           "other spouse; axes on the same scale for every file. Hover over a point for its "
           "type and exact value.</p>\n<div class=\"maps\">\n";
    for (const bool wife : {false, true}) {
        std::vector<LinePlot> plots;
        plots.reserve(sources.size());
        for (const Source& s : sources) {
            plots.push_back(wedge_plot(
                *s.analysis, wife, s.prefix + (wife ? "wife" : "husband") + "-wedge-plot", s.name));
        }
        std::vector<const LinePlot*> all;
        all.reserve(plots.size());
        for (const LinePlot& p : plots) all.push_back(&p);
        const PlotRange range = plot_range(all);
        for (const LinePlot& p : plots) out << render_line_plot(p, range);
    }
    out << "</div>\n</section>\n";
}

void write_binding_maps(std::ostringstream& out, const std::vector<Source>& sources) {
    out << "<section id=\"binding-maps\">\n<h2>Binding incentive conditions</h2>\n"
        << "<div class=\"maps\">\n";
    for (const Source& s : sources) {
        MarkGridView g = binding_grid(*s.analysis, s.prefix + "binding");
        g.title += ", " + s.name;
        out << render_mark_grid(g);
    }
    out << "</div>\n</section>\n";
}

// The heading and the lead of one source's heatmaps.
void write_heatmaps_heading(std::ostringstream& out, const Source& s, const Report& report,
                            const Comparison* comparison) {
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
}

// One section per source with its heatmaps; the result's ends with the
// utility gain over the benchmark.
void write_heatmaps(std::ostringstream& out, const std::vector<Source>& sources,
                    const std::vector<std::vector<GridView>>& maps, const GridView& gain_map,
                    Ranges& ranges, const Report& report, const Comparison* comparison) {
    for (std::size_t n = 0; n < sources.size(); ++n) {
        const Source& s = sources[n];
        out << "<section id=\"" << s.prefix << "maps\">\n";
        write_heatmaps_heading(out, s, report, comparison);
        out << "<div class=\"maps\">\n";
        for (const GridView& grid : maps[n]) {
            out << render_heatmap(grid, ranges[figure_key(grid.id)]);
        }
        if (s.prefix == "result-") out << render_heatmap(gain_map, ranges["utility-gain"]);
        out << "</div>\n</section>\n";
    }
}

// What each figure means and the tolerances of the verification; the page
// ends with it.
void write_definitions(std::ostringstream& out) {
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
}

}  // namespace

std::string render_html(const Report& report, std::string_view file_label,
                        const Comparison* comparison) {
    const std::vector<Source> sources = sources_of(report, comparison);
    const std::vector<std::vector<GridView>> maps = heatmaps_of(sources);
    const GridView gain_map = utility_gain_grid(report);
    Ranges ranges = shared_ranges(maps, gain_map);

    std::ostringstream out;
    write_opening(out, report.result, file_label, comparison);
    write_summary(out, report, file_label, comparison);
    write_structure(out, report, comparison);
    write_verification(out, report.result);
    write_wedge_plots(out, sources);
    write_binding_maps(out, sources);
    write_heatmaps(out, sources, maps, gain_map, ranges, report, comparison);
    write_definitions(out);
    return out.str();
}

}  // namespace coupletax
