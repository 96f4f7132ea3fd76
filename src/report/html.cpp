// The HTML report: one self-contained page with the summary, the structure
// of the schedule, the verification, and plots and maps drawn as inline
// SVG, for an allocation of any economy (the program's result file's and an
// economy file's alike, every axis in the economy's own classes and wages).
// No scripts and nothing fetched from elsewhere, so the file can be
// mailed, archived and opened offline as it is.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "analysis/format.hpp"
#include "drawing/html_text.hpp"
#include "drawing/svg_heatmap.hpp"
#include "drawing/svg_isotax.hpp"
#include "drawing/svg_mark_grid.hpp"
#include "drawing/svg_plot.hpp"
#include "model/economy.hpp"
#include "report/report.hpp"
#include "report/view.hpp"

namespace coupletax {

namespace {

// Violations listed on the page; the rest are counted.
constexpr std::size_t VIOLATIONS_LISTED = 100;

// Meant for plain text that goes straight into the markup, once per string: a second pass would
// escape the entities the first one wrote. Titles and labels put into plots and maps are handed to
// the drawing functions as raw text and do not pass through here.
std::string escaped(std::string_view text) { return html_escaped(text); }

// "0.2, 0.4, …, 2.0": the first two wages and the last.
std::string wage_list(const std::vector<double>& wages) {
    // The labels are plain text and the caller escapes the whole list. With exactly three wages an
    // ellipsis would stand for nothing, so up to three are written out in full; from four on, 0.2,
    // 0.4, 0.6, 0.8 becomes "0.2, 0.4, …, 0.8". No wages give an empty string.
    const std::vector<std::string> labels = wage_labels(wages);
    if (labels.size() <= 3) {
        std::string text;
        for (const std::string& l : labels) text += (text.empty() ? "" : ", ") + l;
        return text;
    }
    return labels[0] + ", " + labels[1] + ", …, " + labels.back();
}

// "0.1 j = 0.1 .. 1.0" for wages in steps, else "0.3 .. 2.1".
std::string wage_range(const std::vector<double>& wages, const char* k) {
    // Needs at least one wage, since front() and back() are taken without a test. A step of
    // exactly 0.0 is the signal that there is no common step, so the comparison is meant to be
    // exact; any other value is printed to three significant digits in front of the class letter
    // k.
    const std::vector<std::string> labels = wage_labels(wages);
    const std::string range = labels.front() + " .. " + labels.back();
    const double step = wage_step(wages);
    return step == 0.0 ? range : format_general(step, 3) + " " + k + " = " + range;
}

// Heatmaps of the same figure share one colour range across the result,
// OTHER and the benchmark, so that equal colours mean equal values on the
// whole page.
using Ranges = std::map<std::string, ColourRange>;

// Cuts an id at its first dash, which removes the source's prefix and keeps the dashes in the
// figure's own name: "result-husband-wedge" and "benchmark-husband-wedge" both give
// "husband-wedge". This works because each source prefix has a single dash, at its end. An id
// without a dash comes back whole.
std::string figure_key(const std::string& id) {
    const std::size_t dash = id.find('-');
    return dash == std::string::npos ? id : id.substr(dash + 1);
}

// The corner cell over the row labels is written here, so `columns` names the value columns alone
// and columns[0] heads values[0] of each row. The lengths are not compared: a row with fewer
// values than there are columns simply ends early. Names, labels and values are escaped here, so
// callers pass them raw.
void write_table(std::ostringstream& out, const std::vector<std::string>& columns,
                 const std::vector<FigureRow>& rows) {
    out << "<table>\n<tr><th></th>";
    for (const std::string& c : columns) out << "<th>" << escaped(c) << "</th>";
    out << "</tr>\n";
    for (const FigureRow& row : rows) {
        out << "<tr><td>" << escaped(row.label) << "</td>";
        for (const std::string& v : row.values) out << "<td>" << escaped(v) << "</td>";
        out << "</tr>\n";
    }
    out << "</table>\n";
}

// The plots to share one range.
std::vector<const LinePlot*> pointers_to(const std::vector<LinePlot>& plots) {
    // The pointers lead into the caller's vector, so it must outlive them and must not grow while
    // they are in use. The callers fill their plots first, then take the pointers, then draw.
    std::vector<const LinePlot*> pointers;
    pointers.reserve(plots.size());
    for (const LinePlot& plot : plots) pointers.push_back(&plot);
    return pointers;
}

// Each spouse's wedge against the spouse's own income, one line per class
// of the other spouse; a non-worker's bound as a triangle at zero income.
LinePlot wedge_plot(const AllocationAnalysis& a, bool wife, const std::string& id,
                    const std::string& source) {
    // One function serves both spouses: `wife` picks the wording, the wages and the figures. "Own"
    // is the spouse whose wedge is drawn and runs along a line, "other" is the partner, whose
    // class sets the line.
    LinePlot plot;
    plot.id = id;
    plot.title = std::string(wife ? "Wife's" : "Husband's") +
                 " marginal tax rate (wedge) against " + (wife ? "her" : "his") + " income, " +
                 source;
    plot.note = std::string("(one line per ") + (wife ? "husband's" : "wife's") +
                " class; triangles: does not work, the wedge is at least the bound)";
    // The second argument of spouse_wages is true for the husband, so the spouse's own wages are
    // asked for with !wife and the partner's with wife. Swapping the two would put the wrong wage
    // range on the axis and the wrong wages on the lines.
    const std::vector<double> own_wages = spouse_wages(a, !wife);
    const std::vector<double> other_wages = spouse_wages(a, wife);
    const std::vector<std::string> own_labels = wage_labels(own_wages);
    const std::vector<std::string> other_labels = wage_labels(other_wages);
    plot.x_axis =
        std::string(wife ? "wife's income y2 (her wage " : "husband's income y1 (his wage ") +
        wage_range(own_wages, wife ? "j" : "i") + ")";
    plot.y_axis =
        wife ? "wife's wedge 1 − c / (w2 − y2), %" : "husband's wedge 1 − c / (w1 − y1), %";
    const int own_classes = wife ? a.wife_classes : a.husband_classes;
    const int other_classes = wife ? a.husband_classes : a.wife_classes;
    for (int other = 1; other <= other_classes; ++other) {
        PlotSeries series;
        // Classes count from 1. The wages are read at the class number itself, while the labels
        // made from them start at 0, hence other_wages[k] here but other_labels[k - 1] for the end
        // label below.
        const auto k = static_cast<std::size_t>(other);
        series.label = (wife ? "husband i = " : "wife j = ") + std::to_string(other) + " (wage " +
                       format_general(other_wages[k], 2) + ")";
        for (int own = 1; own <= own_classes; ++own) {
            // at() takes the husband's class first and the wife's second, whichever spouse is
            // plotted, so the arguments change places with `wife`.
            const TypeFigures& f = wife ? a.at(other, own) : a.at(own, other);
            const double wedge = wife ? f.wife_wedge : f.husband_wedge;
            const double bound = wife ? f.wife_wedge_bound : f.husband_wedge_bound;
            PlotPoint p;
            p.x = wife ? f.wife_income : f.husband_income;
            // A NaN wedge marks a spouse who does not work. The point then takes the bound as its
            // height and is flagged so that it can be drawn differently. With a NaN wedge and a
            // bound of 0.25 it lies at 0.25 and its title says "does not work, wedge at least
            // 25%".
            p.bound = std::isnan(wedge);
            p.y = p.bound ? bound : wedge;
            // With neither a wedge nor a bound there is no height to draw, so the type is left out
            // and the line goes on with the next class.
            if (std::isnan(p.y)) continue;
            p.title = "type (" + std::to_string(f.husband_class) + "," +
                      std::to_string(f.wife_class) + "): income " + format_general(p.x, 7) +
                      (p.bound ? ", does not work, wedge at least " : ", wedge ") +
                      format_general(p.y * 100.0, 6) + "%";
            series.points.push_back(std::move(p));
        }
        series.end_label = other_labels[k - 1];
        plot.series.push_back(std::move(series));
    }
    return plot;
}

// The figure the jointness question asks for: each spouse's wedge against
// the OTHER spouse's income, one line per own class.  A line that falls
// says that the schedule taxes this spouse less at the margin the more the
// other earns.  Non-workers have no wedge and are left out.
LinePlot cross_wedge_plot(const AllocationAnalysis& a, bool wife, const std::string& id,
                          const std::string& source) {
    // The roles differ from wedge_plot: the line is fixed by the spouse's own class and the
    // partner's class runs along it, so the x value is the partner's income. A single line thus
    // holds the own wage constant, and its slope shows the effect of the partner's earnings alone.
    LinePlot plot;
    plot.id = id;
    plot.title = std::string(wife ? "Wife's" : "Husband's") + " marginal tax rate against " +
                 (wife ? "her husband's" : "his wife's") + " income, " + source;
    plot.note = std::string("(one line per ") + (wife ? "wife's wage w2" : "husband's wage w1") +
                ", labelled at its end; only types in which " + (wife ? "she" : "he") + " works)";
    plot.x_axis = wife ? "husband's income y1" : "wife's income y2";
    plot.y_axis =
        wife ? "wife's wedge 1 − c / (w2 − y2), %" : "husband's wedge 1 − c / (w1 − y1), %";
    const std::vector<std::string> labels = wage_labels(spouse_wages(a, !wife));
    const int own_classes = wife ? a.wife_classes : a.husband_classes;
    const int other_classes = wife ? a.husband_classes : a.wife_classes;
    for (int own = 1; own <= own_classes; ++own) {
        PlotSeries series;
        const std::string& wage = labels[static_cast<std::size_t>(own - 1)];
        series.label = std::string(wife ? "wife's wage " : "husband's wage ") + wage;
        series.end_label = wage;
        for (int other = 1; other <= other_classes; ++other) {
            const TypeFigures& f = wife ? a.at(other, own) : a.at(own, other);
            const double wedge = wife ? f.wife_wedge : f.husband_wedge;
            // The bound is not used as a substitute here, since a bound is no marginal rate and
            // would bend the line for a reason that has nothing to do with the partner's income.
            if (std::isnan(wedge)) continue;
            PlotPoint p;
            p.x = wife ? f.husband_income : f.wife_income;
            p.y = wedge;
            p.title = "type (" + std::to_string(f.husband_class) + "," +
                      std::to_string(f.wife_class) + "): " + (wife ? "husband's" : "wife's") +
                      " income " + format_general(p.x, 7) + ", wedge " +
                      format_general(p.y * 100.0, 6) + "%";
            series.points.push_back(std::move(p));
        }
        // The line is added even when the spouse works in none of its types, so the plot has one
        // series per own class, some perhaps without points.
        plot.series.push_back(std::move(series));
    }
    return plot;
}

// The tax over the plane of both incomes at the types' bundles.
IsotaxPlot isotax_plot(const AllocationAnalysis& a, const std::string& id,
                       const std::string& source) {
    IsotaxPlot plot;
    plot.id = id;
    plot.title = "Isotax curves: the tax T = y1 + y2 − c over both incomes, " + source;
    plot.note =
        "(lines of equal tax, interpolated between the types' bundles, the dots; the bands "
        "between them blue for net transfers, red for taxes; a dot's hover text gives the "
        "type's marginal rates)";
    plot.husband_classes = a.husband_classes;
    plot.wife_classes = a.wife_classes;
    // One point per type, in the order of the analysis, next to the class counts set above.
    // Nothing is filtered: the wedge of a spouse who does not work goes along as NaN, because the
    // point is still needed for the tax at its bundle.
    for (const TypeFigures& f : a.figures) {
        plot.points.push_back(
            {f.husband_income, f.wife_income, f.tax, f.husband_wedge, f.wife_wedge});
    }
    return plot;
}

// One file whose tax system the page shows: the result, the other file of
// --compare, or the linear benchmark.
struct Source {
    // Put in front of the ids of this source's plots, maps and sections so that they stay distinct
    // on one page. It must end in a dash and have no other, because figure_key cuts at the first
    // one.
    std::string prefix;  // ids
    std::string name;    // in captions
    // Borrowed from the report or the comparison given to render_html, never null once sources_of
    // has filled it; both must live until the page is written.
    const AllocationAnalysis* analysis;
};

// The names of the two files on the page, told apart even when they are
// of the same kind.
std::pair<std::string, std::string> names_of(std::string_view file_label,
                                             const AllocationComparison* comparison) {
    // The role is the name used in headings and captions. When both files have the same role, both
    // switch to their file labels, since renaming just one would leave the other ambiguous. Two
    // files with the same label as well keep the same name. Without a comparison the second name
    // is empty and no source uses it.
    std::string first = file_role(file_label);
    if (comparison == nullptr) return {first, ""};
    std::string second = file_role(comparison->label);
    if (first == second) {
        first = printable_label(file_label);
        second = printable_label(comparison->label);
    }
    return {first, second};
}

// In the order of the page: the result, the other file, the benchmark.
std::vector<Source> sources_of(const Report& report, const AllocationComparison* comparison,
                               std::string_view file_label) {
    const auto [first, second] = names_of(file_label, comparison);
    std::vector<Source> sources;
    // Callers rely on the positions: sources[0] is the result and sources.back() the benchmark,
    // with or without a comparison. sources[1] is the other file only when there is a comparison;
    // without one it is the benchmark, so code that reads it as the other file must test
    // `comparison` first. The benchmark comes from `report` and must be present, as it is
    // dereferenced here.
    sources.reserve(3);
    sources.push_back({"result-", first, &report.result});
    if (comparison != nullptr) sources.push_back({"other-", second, &comparison->other.result});
    sources.push_back({"benchmark-", "the linear benchmark", &report.benchmark->analysis});
    return sources;
}

// The heatmaps of each source, in the order of `sources`, labelled with
// the wages.
std::vector<std::vector<GridView>> heatmaps_of(const std::vector<Source>& sources) {
    // The outer index is that of the source, the inner one that of the figure. Each source's list
    // is built by the same call and differs in data and id prefix, and later code counts on it:
    // map k of one source is compared with map k of another without looking at the ids.
    std::vector<std::vector<GridView>> maps;
    maps.reserve(sources.size());
    for (const Source& s : sources) {
        std::vector<GridView> grids = allocation_grids(*s.analysis, s.prefix);
        for (GridView& g : grids) label_with_wages(g, *s.analysis);
        maps.push_back(std::move(grids));
    }
    return maps;
}

// The maps of every source with the given style.
std::vector<const GridView*> heatmaps_styled(const std::vector<std::vector<GridView>>& maps,
                                             ValueStyle style) {
    // Pointers into `maps`, which must stay alive and unchanged while they are used. Maps of both
    // spouses are collected together if they have the same style, which is how the hours get their
    // common scale.
    std::vector<const GridView*> styled;
    for (const auto& m : maps) {
        for (const GridView& g : m) {
            if (g.style == style) styled.push_back(&g);
        }
    }
    return styled;
}

// Each figure's range over all sources, the hours' over both spouses too,
// and the ranges of the gain maps, which only the result has.
Ranges shared_ranges(const std::vector<std::vector<GridView>>& maps,
                     const std::vector<const GridView*>& gain_maps) {
    Ranges ranges;
    // Map k of each source goes into one range, stored under the name without the prefix. With a
    // result, another file and the benchmark, the range of "tax" thus covers three maps, and a
    // lookup from any of them finds it.
    for (std::size_t k = 0; k < maps.front().size(); ++k) {
        std::vector<const GridView*> same;
        same.reserve(maps.size());
        for (const auto& m : maps) same.push_back(&m[k]);
        ranges[figure_key(maps.front()[k].id)] = colour_range(same);
    }
    // Both spouses' hours on one scale, so that a colour means the same
    // share of the time endowment for husbands and wives.
    const ColourRange hours = colour_range(heatmaps_styled(maps, ValueStyle::hours));
    // These replace the separate ranges that the loop above stored for the two spouses, so they
    // have to come after it.
    ranges["husband-hours"] = hours;
    ranges["wife-hours"] = hours;
    // Gain maps are stored under their full id, not under figure_key, and write_maps_of looks them
    // up the same way. An id changed after this point would no longer find its range.
    for (const GridView* g : gain_maps) ranges[g->id] = colour_range({g});
    return ranges;
}

// A file's name as the page shows it, with its transliteration if it has one.
void write_file_name(std::ostringstream& out, std::string_view file_label) {
    // Empty when the name has no transliteration, and then no brackets are written. The label goes
    // through printable_label before it is escaped, so control characters are already '?' when the
    // markup characters are replaced.
    const std::string latin = file_name_in_latin(file_label);
    out << "<code lang=\"ja\">" << escaped(printable_label(file_label)) << "</code>";
    if (!latin.empty()) out << " <span class=\"latin\">(" << escaped(latin) << ")</span>";
}

// From the doctype to the files the page is about.
void write_opening(std::ostringstream& out, const Report& report, std::string_view file_label,
                   const AllocationComparison* comparison, const std::vector<Source>& sources) {
    // Writes the start of the document and leaves <body> open; write_definitions closes it, so
    // this has to run first and that one last.
    const std::string latin = file_name_in_latin(file_label);
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        << "<title>coupletax report: " << escaped(printable_label(file_label));
    if (!latin.empty()) out << " — " << escaped(latin);
    out << "</title>\n<style>\n" << page_style() << "</style>\n</head>\n<body>\n";
    // An economy read from a file (it has a hash) is named in the heading.
    const TypeGrid& g = report.allocation;
    out << "<h1>Optimal income tax for married couples: "
        << escaped(comparison != nullptr ? sources[0].name + " and " + sources[1].name
                                         : sources[0].name);
    if (!g.hash.empty()) out << ", the economy " << escaped(g.name);
    out << "</h1>\n";
    out << "<p>The file ";
    write_file_name(out, file_label);
    if (comparison != nullptr) {
        out << " and ";
        write_file_name(out, comparison->label);
    }
    out << ". The economy " << escaped(g.name);
    if (!g.hash.empty()) out << " (economy file hash " << escaped(g.hash) << ")";
    // An empty mass list means one couple of each type, and no total is given then. Otherwise the
    // total is printed to six significant digits along with the remark that the totals are
    // weighted. The wages and class counts are those of the result and stand for the whole page.
    out << ": " << g.types() << " couple types, "
        << (g.mass.empty() ? std::string("one couple of each")
                           : escaped(format_general(g.total_mass(), 6)) +
                                 " couples in all; every total weights a type by its mass")
        << "; the husband's wage w1 = " << escaped(wage_list(spouse_wages(report.result, true)))
        << " (class i = 1.." << g.husband_classes()
        << "), the wife's w2 = " << escaped(wage_list(spouse_wages(report.result, false)))
        << " (class j = 1.." << g.wife_classes() << ").</p>\n";
}

// The findings first: the gain, the direction of each spouse's marginal
// rate in the other's income, participation, and the verification in one
// line.
void write_findings(std::ostringstream& out, const Report& report,
                    const AllocationComparison* comparison, const std::vector<Source>& sources) {
    out << "<section id=\"findings\">\n<h2>Findings</h2>\n<ul class=\"findings\">\n";
    if (comparison != nullptr) {
        // The source's name is written to stand within a sentence; here it opens one, so a copy
        // gets a capital. Just the letters a to z are changed: a name that starts with a digit, a
        // capital or a multi-byte character stays as it is, and an empty one is not touched.
        std::string first = sources[0].name;
        if (!first.empty() && first[0] >= 'a' && first[0] <= 'z') {
            first[0] = static_cast<char>(first[0] - 'a' + 'A');
        }
        out << "<li id=\"gain-share\"><b>";
        // The share is NaN when it has no meaning, and a sentence says so instead of printing "nan
        // %". Otherwise the fraction is turned into per cent with one decimal: 0.874 reads "87.4
        // %". Both branches close the <b> opened above.
        if (std::isnan(comparison->gain_share)) {
            out << "The share of " << escaped(sources[1].name) << "'s welfare gain that "
                << escaped(sources[0].name)
                << " reaches is not defined</b> (a gain is not defined, or it gains nothing).";
        } else {
            out << escaped(first) << " reaches "
                << escaped(format_fixed(comparison->gain_share * 100.0, 1)) << " % of the welfare "
                << "gain that " << escaped(sources[1].name) << " attains</b> ("
                << escaped(format_signed(report.welfare_gain, 6)) << " of its gain over the "
                << "benchmark, " << escaped(format_signed(comparison->other.welfare_gain, 6))
                << ").";
        }
        out << "</li>\n";
    }
    // Writes one file's findings, so that the result and the other file get the same sentences in
    // the same order. The name is taken by value because its first letter may be changed. The
    // inner list opens inside the file's own item, and both are closed together after the verdict.
    const auto about = [&](const Report& r, std::string name) {
        if (!name.empty() && name[0] >= 'a' && name[0] <= 'z')
            name[0] = static_cast<char>(name[0] - 'a' + 'A');
        out << "<li><b>" << escaped(name) << ":</b> " << escaped(welfare_gain_line(r)) << ".<ul>\n";
        for (const std::string& sentence : jointness_sentences(r.result)) {
            out << "<li>" << escaped(sentence) << "</li>\n";
        }
        out << "<li>" << escaped(participation_sentence(r)) << ".</li>\n";
        // Who gains and who loses: a utilitarian gain can hide losers.
        out << "<li class=\"gains\">" << escaped(gains_sentence(r)) << "</li>\n";
        out << "<li class=\"verdict " << (r.result.verified() ? "passed" : "failed") << "\">"
            << escaped(verification_summary(r.result)) << ".</li>\n</ul></li>\n";
    };
    about(report, sources[0].name);
    if (comparison != nullptr) about(comparison->other, sources[1].name);
    const Benchmark& t = *report.benchmark;
    // The rates are fractions, printed as whole per cents: 0.3 gives "30 %". The benchmark is that
    // of `report`, and a comparison adds no second one.
    out << "<li>Under the linear benchmark every working husband's marginal rate is "
        << format_fixed(t.husband_rate * 100.0, 0) << " % and every working wife's "
        << format_fixed(t.wife_rate * 100.0, 0)
        << " %, whatever the other earns; each couple receives " << format_fixed(t.transfer, 6)
        << ".</li>\n";
    out << "</ul>\n</section>\n";
}

// The jointness figure: each spouse's wedge against the other's income.
void write_cross_plots(std::ostringstream& out, const std::vector<Source>& sources) {
    // The benchmark is the last source, so leaving one off the count drops it from the loops
    // below. That gives 1 for a single file and 2 with a comparison, and the layout, the text and
    // the axes all follow from this number.
    const std::size_t files = sources.size() - 1;  // the benchmark's lines are flat
    out << "<section id=\"cross-wedge-plots\">\n<div class=\"keep\"><h2>Does a spouse's marginal "
           "rate depend on the other's income?</h2>\n<p>Each spouse's wedge against the "
           "<em>other</em> spouse's income, one line per own wage: a falling line means a "
           "lower marginal rate the more the partner earns. Under the linear benchmark every "
           "line is flat. "
        << (files == 1 ? "Each plot has its own vertical axis."
                       : "The two files' plots of one spouse share one vertical axis.")
        << "</p>\n";
    // One file: the two spouses side by side; two files: one row per
    // spouse with the files side by side, on one vertical axis, so that
    // one file's wiggles do not look like the other's fall.
    const std::size_t rows = files == 1 ? 1 : 2;
    for (std::size_t row = 0; row < rows; ++row) {
        // The first row sits in the block that was opened with the heading, which keeps heading,
        // text and row together. Later rows need a block of their own, as each pass closes two
        // <div> elements.
        if (row > 0) out << "<div class=\"keep\">";
        out << "<div class=\"row cols-2\">\n";
        std::vector<LinePlot> plots;
        plots.reserve(2 * files);
        for (std::size_t n = 0; n < files; ++n) {
            for (const bool wife : {true, false}) {
                // With two files, row 0 takes the wife's plots and row 1 the husband's, one per
                // file. With a single file the test does not apply and both spouses' plots go into
                // the only row.
                if (files > 1 && wife != (row == 0)) continue;
                const Source& s = sources[n];
                plots.push_back(cross_wedge_plot(
                    *s.analysis, wife, s.prefix + (wife ? "wife" : "husband") + "-cross-plot",
                    s.name));
            }
        }
        // Taken after the plots are complete, since adding another could move them. With one file
        // each plot is scaled by itself, so the spouse with the smaller spread stays readable;
        // with two files the range covers the row, which holds one spouse.
        const std::vector<const LinePlot*> shared = pointers_to(plots);
        for (const LinePlot& plot : plots) {
            out << render_line_plot(plot, files == 1 ? plot_range({&plot}) : plot_range(shared));
        }
        out << "</div></div>\n";
    }
    out << "</section>\n";
}

void write_isotax(std::ostringstream& out, const Report& report,
                  const std::vector<Source>& sources) {
    // All panels are built before the first is drawn, because the tax levels and bands have to be
    // found over all sources together. A scale per panel would give the same colour different
    // meanings and make the panels impossible to compare.
    std::vector<IsotaxPlot> plots;
    plots.reserve(sources.size());
    for (const Source& s : sources) {
        plots.push_back(isotax_plot(*s.analysis, s.prefix + "isotax", s.name));
    }
    std::vector<const IsotaxPlot*> all;
    all.reserve(plots.size());
    for (const IsotaxPlot& p : plots) all.push_back(&p);
    const IsotaxScale scale = isotax_scale(all);
    out << "<section id=\"isotax\">\n<div class=\"keep\"><h2>The tax over both incomes</h2>\n"
        << "<p>Lines of equal tax over the plane of the husband's and the wife's income, the "
           "same levels in every panel. Under the linear benchmark they are straight and "
           "parallel, with slope −t1 / t2; where they bend or fan out, the tax on one spouse's "
           "income depends on what the other earns.</p>\n<div class=\"row cols-"
        << std::max<std::size_t>(plots.size(), 2) << "\">\n";
    for (const IsotaxPlot& p : plots) out << render_isotax(p, scale);
    out << "</div></div>\n</section>\n";

    // The average rate against income, every source on one axis.
    const std::vector<double> wages = spouse_wages(report.result, true);
    std::vector<LinePlot> rates;
    rates.reserve(sources.size());
    for (const Source& s : sources) {
        rates.push_back(average_rate_plot(s.analysis->figures, wages, s.analysis->wife_classes,
                                          low_earnings_limit(s.analysis->figures),
                                          s.prefix + "average-rate-plot", s.name));
    }
    const std::vector<const LinePlot*> shared = pointers_to(rates);
    // One range for the whole row, worked out once all curves exist, so that the height of a curve
    // can be compared from one file to the next and with the benchmark.
    const PlotRange range = plot_range(shared);
    out << "<section id=\"average-rates\">\n<div class=\"keep\"><h2>The average rate against "
           "income</h2>\n<div class=\"row cols-"
        << std::max<std::size_t>(rates.size(), 2) << "\">\n";
    for (const LinePlot& p : rates) out << render_line_plot(p, range);
    out << "</div></div>\n</section>\n";
}

void write_summary(std::ostringstream& out, const Report& report,
                   const AllocationComparison* comparison, const std::vector<Source>& sources) {
    out << "<section id=\"summary\">\n<div class=\"keep\"><h2>Summary</h2>\n";
    // The generic headings are replaced by the names used elsewhere on the page: the first is the
    // result and, with a comparison, the second is the other file. Further columns keep their
    // headings. The second may be replaced only with a comparison, since otherwise it belongs to
    // something else.
    std::vector<std::string> columns = comparison_columns(comparison);
    columns[0] = sources[0].name;
    if (comparison != nullptr) columns[1] = sources[1].name;
    write_table(out, columns, comparison_rows(report, comparison));
    out << "</div>\n<p>" << escaped(benchmark_line(report)) << ".</p>\n<p>"
        << escaped(welfare_gain_line(report)) << ".</p>\n<p class=\"note\">"
        << escaped(precision_line(report)) << ".</p>\n";
    out << "</section>\n";
}

// How often one spouse's wedge falls, rises and stays per step of the
// other spouse's class, one column per own class.
void write_step_table(std::ostringstream& out, const StepTable& t) {
    // The numbered headings run from 1 to the length of `fall`; the other rows are written at
    // their own length, so `rise`, `stay` and `correlation` need one entry per class too if the
    // columns are to line up.
    out << "<table class=\"steps\">\n<caption>" << escaped(t.title) << "</caption>\n<tr><th>"
        << escaped(t.class_label) << "</th>";
    for (std::size_t k = 1; k <= t.fall.size(); ++k) out << "<th>" << k << "</th>";
    out << "</tr>\n";
    // The rows hold pointers so that the counts are not copied. The first pair spells out its type
    // because the list's element type is deduced from it; the shorter braces after it are
    // converted to that type.
    for (const auto& [row_name, counts] :
         {std::pair<const char*, const std::vector<int>*>{"fall", &t.fall},
          {"rise", &t.rise},
          {"stay", &t.stay}}) {
        out << "<tr><td>" << row_name << "</td>";
        for (const int n : *counts) out << "<td>" << n << "</td>";
        out << "</tr>\n";
    }
    out << "<tr><td>ρ within the class</td>";
    for (const std::string& rho : t.correlation) out << "<td>" << escaped(rho) << "</td>";
    out << "</tr>\n</table>\n";
}

// One file's jointness, pooling and gains, under the heading `who`.
void write_structure_of(std::ostringstream& out, const Report& rep, const std::string& who) {
    // Both files go through here, so their step tables, pooling and gains come in the same order
    // and can be read against each other. The caller passes the Report of the file in question,
    // not just its analysis, because the gains sentence needs it.
    out << "<h3>" << escaped(who) << "</h3>\n";
    for (const StepTable& t : jointness_tables(rep.result)) write_step_table(out, t);
    out << "<ul>\n";
    // The lines are joined with nothing between them into one list item, so any space or full stop
    // has to be part of the lines themselves.
    std::string pooling;
    for (const std::string& line : pooling_lines(rep.result, 1000000)) pooling += line;
    out << "<li>" << escaped(pooling) << "</li>\n<li>" << escaped(gains_sentence(rep))
        << "</li>\n</ul>\n";
}

void write_structure(std::ostringstream& out, const Report& report,
                     const AllocationComparison* comparison, const std::vector<Source>& sources) {
    out << "<section id=\"structure\">\n<div class=\"keep\"><h2>The structure of the "
           "schedule</h2>\n<p>Marginal tax rates are the wedges 1 − c / (w − y) of each "
           "spouse.</p>\n";
    // The headings are renamed as in write_summary, so that both tables call the files by the same
    // names. The table comes first and compares the files; the parts after it treat one file at a
    // time.
    std::vector<std::string> columns = comparison_columns(comparison);
    columns[0] = sources[0].name;
    if (comparison != nullptr) columns[1] = sources[1].name;
    write_table(out, columns, structure_rows(report, comparison));
    out << "</div>\n";
    write_structure_of(out, report, sources[0].name);
    if (comparison != nullptr) write_structure_of(out, comparison->other, sources[1].name);
    out << "</section>\n";
}

// The checks and their outcome; after a failure the first violations.
void write_verification(std::ostringstream& out, const Report& report) {
    // Covers the result alone. The other file of a comparison has its verdict in the findings, but
    // its checks and violations are not listed here.
    const AllocationAnalysis& r = report.result;
    out << "<section id=\"verification\">\n<h2>Verification</h2>\n<ul>\n";
    for (const VerificationLine& line : verification_lines(r, report.rules)) {
        out << "<li><b>" << escaped(line.label) << ":</b> " << escaped(line.text);
        // Continuation lines are joined with spaces to form one sentence, since a browser wraps
        // the text itself.
        for (const std::string& more : line.continuation) out << ' ' << escaped(more);
        out << "</li>\n";
    }
    out << "</ul>\n";
    if (!r.verified()) {
        out << "<h3>Violations</h3>\n<ol>\n";
        // Caps the list so that a badly failing file does not swamp the page. With 250 violations
        // the first 100 are listed and the line below says "... and 150 more."; with 100 or fewer
        // all are listed and that line is absent.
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

// The plots against the spouse's own income: one row per spouse, a plot
// per source, each with its own vertical axis.
void write_wedge_plots(std::ostringstream& out, const std::vector<Source>& sources) {
    out << "<section id=\"wedge-plots\">\n<div class=\"keep\"><h2>Marginal tax rates against "
           "own income</h2>\n<p>Each spouse's wedge against the spouse's own income, one line "
           "per wage of the other spouse, labelled at its end, the plots of one spouse on one "
           "vertical axis. Hover over a point for its type and exact value.</p>\n";
    // The heading already opened the block for the first row, so only the second row opens one.
    // Each pass closes the row and its block, and a missing or extra opening would unbalance the
    // page.
    bool first = true;
    for (const bool wife : {false, true}) {
        if (!first) out << "<div class=\"keep\">";
        out << "<div class=\"row cols-" << std::max<std::size_t>(sources.size(), 2) << "\">\n";
        std::vector<LinePlot> plots;
        plots.reserve(sources.size());
        for (const Source& s : sources) {
            plots.push_back(wedge_plot(
                *s.analysis, wife, s.prefix + (wife ? "wife" : "husband") + "-wedge-plot", s.name));
        }
        // The range spans the plots of one spouse over all sources and is found anew in the second
        // pass, so the husband's and the wife's rows do not share an axis.
        const std::vector<const LinePlot*> shared = pointers_to(plots);
        const PlotRange range = plot_range(shared);
        for (const LinePlot& plot : plots) out << render_line_plot(plot, range);
        out << "</div></div>\n";
        first = false;
    }
    out << "</section>\n";
}

void write_binding_maps(std::ostringstream& out, const std::vector<Source>& sources) {
    out << "<section id=\"binding-maps\">\n<div class=\"keep\"><h2>Binding incentive "
           "conditions</h2>\n<div class=\"row cols-"
        << std::max<std::size_t>(sources.size(), 2) << "\">\n";
    for (const Source& s : sources) {
        // The grid is a local copy, so adding the wage labels and the source's name changes
        // nothing elsewhere. It shows marks instead of values, which is why this section, unlike
        // the heatmaps, takes no colour range.
        MarkGridView g = binding_grid(*s.analysis, s.prefix + "binding");
        label_with_wages(g, *s.analysis);
        g.title += ", " + s.name;
        out << render_mark_grid(g);
    }
    out << "</div></div>\n</section>\n";
}

// Pairs of maps that are read together: the spouses' figures side by side.
constexpr std::array<std::pair<const char*, const char*>, 5> MAP_PAIRS{{
    {"husband-wedge", "wife-wedge"},
    {"husband-hours", "wife-hours"},
    {"consumption", "tax"},
    {"average-rate", ""},
    {"husband-tax-change", "wife-tax-change"},
}};

// Looks a map up by its name without the prefix, so the same key works for each source's list. It
// returns null when there is no such map; otherwise the pointer leads into `maps` and lasts as
// long as that vector is unchanged.
const GridView* map_named(const std::vector<GridView>& maps, const std::string& key) {
    for (const GridView& g : maps) {
        if (figure_key(g.id) == key) return &g;
    }
    return nullptr;
}

// One section of one source's maps, two to a row.
void write_maps_of(std::ostringstream& out, const Source& s, const std::vector<GridView>& maps,
                   const std::vector<const GridView*>& extra, Ranges& ranges,
                   const std::string& lead) {
    out << "<section id=\"" << s.prefix << "maps\">\n<div class=\"keep\"><h2>The tax system of "
        << escaped(s.name) << "</h2>\n<p>" << escaped(lead)
        << " Rows are the husband's wage, columns the wife's. Hover over a cell for its exact "
           "value; grey cells have no value, hatched cells a bound.</p>\n";
    bool first = true;
    for (const auto& [left, right] : MAP_PAIRS) {
        if (!first) out << "<div class=\"keep\">";
        out << "<div class=\"row cols-2\">\n";
        // An empty key means that the pair has no second map; its place may go to the first extra
        // map below. A key without a map is passed over and the rest of the row is still drawn.
        for (const char* key : {left, right}) {
            if (*key == '\0') continue;
            if (const GridView* g = map_named(maps, key)) {
                // `ranges` is not const because operator[] is used, and that would add a default
                // range for an unknown key. The ranges therefore have to be filled by
                // shared_ranges before any map is drawn.
                out << render_heatmap(*g, ranges[figure_key(g->id)]);
            }
        }
        // The average rate shares its row with the result's first extra map.
        if (*right == '\0' && !extra.empty())
            out << render_heatmap(*extra[0], ranges[extra[0]->id]);
        out << "</div></div>\n";
        first = false;
    }
    // extra[0] is already drawn next to the average rate, so the rest begin at 1. With three extra
    // maps, two are left for this row; with one or none, no row is written.
    if (extra.size() > 1) {
        out << "<div class=\"keep\"><div class=\"row cols-2\">\n";
        for (std::size_t k = 1; k < extra.size(); ++k) {
            out << render_heatmap(*extra[k], ranges[extra[k]->id]);
        }
        out << "</div></div>\n";
    }
    out << "</section>\n";
}

// With --compare: each figure of the two files side by side with their
// difference.
void write_compared_maps(std::ostringstream& out, const std::vector<Source>& sources,
                         const std::vector<std::vector<GridView>>& maps, Ranges& ranges) {
    // Meant for a page with a comparison only: it reads sources[1] and maps[1] as the other file,
    // and without a comparison those would be the benchmark's.
    out << "<section id=\"compared-maps\">\n<div class=\"keep\"><h2>" << escaped(sources[0].name)
        << " and " << escaped(sources[1].name)
        << ", figure by figure</h2>\n<p>Each figure of the two files on one colour scale, and "
           "their difference ("
        << escaped(sources[0].name) << " minus " << escaped(sources[1].name)
        << ") on its own.</p>\n";
    bool first = true;
    for (std::size_t k = 0; k < maps[0].size(); ++k) {
        // The maps are paired by position, which holds because each source's list has the same
        // figures in the same order.
        const GridView& a = maps[0][k];
        const GridView& b = maps[1][k];
        const std::string key = figure_key(a.id);
        // The result is the first operand, so a positive cell means that the result's value is the
        // larger. The titles are still without file names here; adding the names before this call
        // would repeat them in the title of the difference.
        GridView difference = difference_grid(
            a, b, "difference-" + key,
            "Difference: " + a.title + ", " + sources[0].name + " − " + sources[1].name);
        // Copies, because `maps` is const here and the file names belong in these captions alone.
        GridView left = a;
        left.title += ", " + sources[0].name;
        GridView right = b;
        right.title += ", " + sources[1].name;
        if (!first) out << "<div class=\"keep\">";
        // The two files share the range of their figure, which also covers the benchmark, so
        // colours agree with the benchmark's maps further down. The difference gets its own range,
        // as it can be far smaller than the values and would look uniform on their scale.
        out << "<div class=\"row cols-3\">\n"
            << render_heatmap(left, ranges[key]) << render_heatmap(right, ranges[key])
            << render_heatmap(difference, colour_range({&difference})) << "</div></div>\n";
        first = false;
    }
    out << "</section>\n";
}

// What each figure means and the tolerances of the verification; the page
// ends with it.
void write_definitions(std::ostringstream& out, const Report& report) {
    // The text follows the rules that the file was checked under: the scope selects the wording
    // for neighbours or all types, the figures' source explains the tolerances, and the numbers
    // are printed from the rules themselves. Changing a tolerance therefore needs no change here,
    // but a new scope or source would need wording of its own.
    const VerificationRules& rules = report.rules.verification;
    const bool neighbours = rules.scope == IncentiveScope::neighbours;
    const bool six_decimals = report.rules.source == FigureSource::six_decimals;
    // A finite upper limit on the budget means that it has to be zero within that limit. Otherwise
    // only a minimum applies, and the tolerance is the distance from the requirement down to the
    // lowest budget accepted: a requirement of 0.5 with a lowest budget of 0.499 reads "0.500000
    // within 0.001". The wedge step tolerance is a fraction and is multiplied by 100 to give
    // percentage points. The last line closes the document.
    out << "<section id=\"definitions\">\n<h2>How to read the figures</h2>\n<dl>\n"
        << "<dt>Bundle</dt><dd>What a type consumes (c) and what the husband (y1) and the wife "
           "(y2) earn. Hours are earnings over the spouse's own wage; utility is the "
           "economy's, for the built-in household ln c + ln(1 − h1) + ln(1 − h2).</dd>\n"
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
           "much as the bundle of "
        << (neighbours ? "each neighbouring type (husband's and wife's class each within one)"
                       : "every other type")
        << ", valued at its own wages. A condition is violated when the other "
           "bundle is better by more than "
        << format_general(rules.envy_tolerance, 3)
        << ", and binding when the two utilities lie within "
        << format_general(rules.binding_tolerance, 3) << " of each other; "
        << (six_decimals ? "the tolerance covers the rounding of the file's six decimals"
                         : "the tolerances are a solver's residue")
        << ". The binding map shows, per type, "
           "whether the neighbour it is indifferent to has lower wages (L: both classes at "
           "most its own and one below), higher wages (H: both at least and one above) or is "
           "a mixed diagonal neighbour (D: one class above, the other below).</dd>\n"
        << "<dt>Budget</dt><dd>Total earnings minus total consumption, the government's surplus"
        << (report.allocation.mass.empty() ? "" : ", every type weighted by its mass") << "; "
        << (std::isfinite(rules.highest_budget)
                ? "it must be zero within " + format_general(rules.highest_budget, 3)
                : "it must raise the required " + format_fixed(report.rules.budget_requirement, 6) +
                      " within " +
                      format_general(report.rules.budget_requirement - rules.lowest_budget, 3))
        << ".</dd>\n"
        << "<dt>Tax and average rate</dt><dd>T = y1 + y2 − c, negative for a net transfer; the "
           "average rate is T / (y1 + y2).</dd>\n"
        << "<dt>Tax change per unit of extra income (secondary)</dt><dd>Between two types that "
           "differ by one class of one spouse, the change of T over the change of that "
           "spouse's earnings. The other spouse's earnings may change along the step as well, "
           "and their tax is part of the change, so this is the tax on the couple's move per "
           "unit of this spouse's extra earnings, not a marginal rate. Steps over which the "
           "spouse's earnings change by less than "
        << format_general(MIN_EARNINGS_CHANGE, 3) << " are left out.</dd>\n"
        << "<dt>Welfare gain</dt><dd>The planner's welfare (the sum of utilities for the "
           "built-in planner) of the result minus that of the "
           "linear benchmark, also given as the uniform rise of every couple's benchmark "
           "consumption that would add as much. With another file, the share of that file's "
           "gain that the result reaches.</dd>\n"
        << "</dl>\n</section>\n</body>\n</html>\n";
}

}  // namespace

// Prepares the sources, the maps and the colour ranges first, then writes the sections from top to
// bottom into one stream. `comparison` may be null, and then the page has one file and the
// benchmark. `report` must hold its benchmark, and the objects passed in are read through pointers
// until the function returns.
std::string render_html(const Report& report, std::string_view file_label,
                        const AllocationComparison* comparison) {
    const std::vector<Source> sources = sources_of(report, comparison, file_label);
    const std::vector<std::vector<GridView>> maps = heatmaps_of(sources);
    GridView gain_map = utility_gain_grid(report);
    GridView equivalent_map = consumption_equivalent_grid(report);
    label_with_wages(gain_map, report.result);
    label_with_wages(equivalent_map, report.result);
    gain_map.title += ", " + sources[0].name;
    equivalent_map.title += ", " + sources[0].name;
    // The order decides the layout: the first entry is drawn beside the average rate, the others
    // in the row after the pairs. The pointers lead to the local grids, which may still be changed
    // but must not go out of scope before the last map is drawn.
    std::vector<const GridView*> gains{&equivalent_map, &gain_map};
    // An economy that gives its types' masses shows them beside the gains.
    GridView masses = mass_grid(report);
    label_with_wages(masses, report.result);
    // The id has to be set before shared_ranges runs, because the range of this map is stored
    // under it. The title gets no file name, since the masses belong to the economy and not to one
    // file's tax system.
    masses.id = "result-mass";
    if (!report.allocation.mass.empty()) gains.push_back(&masses);
    // Needs the maps of all sources and the finished list of gain maps, so it comes after both and
    // before the first section that draws a heatmap.
    Ranges ranges = shared_ranges(maps, gains);

    std::ostringstream out;
    write_opening(out, report, file_label, comparison, sources);
    write_findings(out, report, comparison, sources);
    write_cross_plots(out, sources);
    write_isotax(out, report, sources);
    write_summary(out, report, comparison, sources);
    write_structure(out, report, comparison, sources);
    write_verification(out, report);
    write_wedge_plots(out, sources);
    write_binding_maps(out, sources);
    if (comparison != nullptr) {
        // In a comparison the figures appear side by side here, so neither file gets a section of
        // its own maps afterwards, only the benchmark.
        write_compared_maps(out, sources, maps, ranges);
        // Both files' gains over the benchmark, each figure on one scale.
        GridView other_gain = utility_gain_grid(comparison->other);
        GridView other_equivalent = consumption_equivalent_grid(comparison->other);
        // These grids are built like the result's, so their ids would be the same; the prefix
        // keeps them apart on the page. The wage labels come from the result, whose economy both
        // files share.
        for (GridView* g : {&other_gain, &other_equivalent}) {
            label_with_wages(*g, report.result);
            g->id = "other-" + g->id;
            g->title += ", " + sources[1].name;
        }
        // `ranges` knows the gain maps of the result alone, and its entries would not cover the
        // other file's values. The ranges are therefore found here over each pair, so that equal
        // colours mean equal gains in both files.
        const ColourRange gain_range = colour_range({&gain_map, &other_gain});
        const ColourRange equivalent_range = colour_range({&equivalent_map, &other_equivalent});
        out << "<section id=\"gain-maps\">\n<div class=\"keep\"><h2>Who gains and who loses, "
            << escaped(sources[0].name) << " and " << escaped(sources[1].name)
            << "</h2>\n<div class=\"row cols-2\">\n"
            << render_heatmap(equivalent_map, equivalent_range)
            << render_heatmap(other_equivalent, equivalent_range) << "</div></div>\n";
        out << "<div class=\"keep\"><div class=\"row cols-2\">\n"
            << render_heatmap(gain_map, gain_range) << render_heatmap(other_gain, gain_range)
            << "</div></div>\n";
        // Drawn once, not per file, because the masses are the economy's. Without given masses
        // each type counts as one couple and the map would say nothing.
        if (!report.allocation.mass.empty()) {
            out << "<div class=\"keep\"><div class=\"row cols-2\">\n"
                << render_heatmap(masses, colour_range({&masses})) << "</div></div>\n";
        }
        out << "</section>\n";
        write_maps_of(out, sources.back(), maps.back(), {}, ranges, benchmark_line(report) + ".");
    } else {
        // Without a comparison the gain maps have no section of their own and go along as extra
        // maps. The benchmark gets none, since gains are measured against it, and its maps use the
        // same ranges, which is what lets the text promise matching colours.
        write_maps_of(out, sources[0], maps[0], gains, ranges,
                      "What each type consumes, earns and pays, its marginal rates and its gain.");
        write_maps_of(out, sources.back(), maps.back(), {}, ranges,
                      benchmark_line(report) + ". Colours match those of " + sources[0].name + ".");
    }
    write_definitions(out, report);
    return out.str();
}

}  // namespace coupletax
