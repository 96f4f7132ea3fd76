/*
 * Turns a finished Comparison into one HTML page with its style inlined: an introduction naming
 * the benchmark, a figure of gain against number of brackets, and a table with one line per row.
 * Nothing is computed anew; figure and table read the same rows, and both adapt when no optimum
 * was given. Text put into the markup here is escaped first.
 */
#include "regime/comparison_page.hpp"

#include <cmath>
#include <sstream>

#include "analysis/format.hpp"
#include "drawing/html_text.hpp"
#include "drawing/svg_plot.hpp"

namespace coupletax {

namespace {

// A share that does not exist is shown as a dash; 0.456 with one decimal becomes 45.6.
std::string percent_cell(double share, int decimals) {
    return std::isnan(share) ? "-" : format_fixed(100.0 * share, decimals);
}

// One line per base, a point per number of brackets; the one rate for all
// is a point of the base it was found with, the grid benchmark (a linear
// rate per spouse) a point at one bracket.  The optimum, 100 % of its own
// gain, has no number of brackets and is no mark.
std::string gain_figure(const Comparison& c) {
    // Decides title, note, axis and the plotted value together, so the words and the points speak
    // of the same measure. Without an optimum the shares are NaN and could not be drawn.
    const bool shares = c.optimum_welfare.has_value();
    LinePlot plot;
    plot.id = "regime-gain-by-brackets";
    plot.title = shares ? "Share of the unrestricted optimum's gain over the grid benchmark "
                          "reached by each base"
                        : "Consumption equivalent of each base's best regime against the grid "
                          "benchmark (no optimum given)";
    plot.note = shares ? "0 % is the grid benchmark, 100 % the unrestricted optimum."
                       : "The consumption equivalent, in percent, of the gain over the grid "
                         "benchmark.";
    plot.x_axis = "brackets";
    plot.y_axis = shares ? "share of the optimum's gain, %" : "consumption equivalent, %";
    plot.bound_legend = false;
    plot.spread_colours = true;
    for (const ComparisonRow& r : c.rows) {
        // Leaves out the optimum, whose row has 0 brackets.
        if (r.brackets < 1) continue;
        // Rows are grouped by their base text, and a series is made when its base first appears,
        // so the series follow the order of the rows. The pointer is looked up again for each row
        // because adding a series can move the vector's storage.
        PlotSeries* series = nullptr;
        for (PlotSeries& s : plot.series) {
            if (s.label == r.base) series = &s;
        }
        if (series == nullptr) {
            plot.series.push_back(PlotSeries{r.base, {}, ""});
            series = &plot.series.back();
        }
        PlotPoint point;
        point.x = r.brackets;
        point.y = shares ? r.share : r.consumption_equivalent;
        // The fraction is scaled to percent in the text: a share of 0.456 reads "joint, 2
        // brackets: 45.6 %".
        point.title = r.label + ": " + format_fixed(100.0 * point.y, shares ? 1 : 3) + " %";
        series->points.push_back(point);
    }
    return render_line_plot(plot, plot_range({&plot}));
}

std::string table(const Comparison& c) {
    std::ostringstream out;
    out << "<div class=\"rows\"><table>\n<tr><th>regime</th><th>welfare</th><th>cons. eq. "
           "%</th><th>share of the optimum's gain %</th><th>gaining %</th><th>losing "
           "%</th><th>starts at the best</th><th>schedule</th><th>verified</th></tr>\n";
    for (const ComparisonRow& r : c.rows) {
        std::string schedule;
        if (r.schedule) {
            // The base's name decides whether both spouses' rates are shown. These strings have to
            // match the ones set in comparison.cpp; otherwise the wife's rates would drop out of
            // the table without an error.
            schedule = schedule_text(*r.schedule,
                                     r.base == "individual by gender" || r.base == "linear grid") +
                       "; transfer " + format_fixed(r.schedule->transfer, 4);
        }
        // Label and schedule are escaped as free text; the other cells hold formatted numbers or
        // fixed words. Rows without a search have 0 starts and get an empty cell instead of 0/0.
        out << "<tr><td>" << html_escaped(r.label) << "</td><td>" << format_fixed(r.welfare, 6)
            << "</td><td>" << format_fixed(100.0 * r.consumption_equivalent, 3) << "</td><td>"
            << percent_cell(r.share, 1) << "</td><td>" << percent_cell(r.gains.gaining, 1)
            << "</td><td>" << percent_cell(r.gains.losing, 1) << "</td><td>"
            << (r.starts == 0 ? std::string()
                              : std::to_string(r.starts_at_best) + "/" + std::to_string(r.starts))
            << "</td><td>" << html_escaped(schedule) << "</td><td>" << (r.verified ? "yes" : "NO")
            << "</td></tr>\n";
    }
    out << "</table></div>\n";
    return out.str();
}

}  // namespace

// The economy's name comes from the user's file, so the title is escaped in both places where it
// appears.
std::string comparison_page(const Comparison& c, const std::string& economy_name) {
    const std::string title = "Tax regimes compared: " + economy_name;
    std::ostringstream out;
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>"
        << html_escaped(title) << "</title>\n<style>\n"
        << page_style() << "</style>\n</head>\n<body>\n<h1>" << html_escaped(title) << "</h1>\n";
    // The sentence is put together in pieces: its full stop comes with the later text, so that the
    // clause on the optimum can be slipped in between or left out.
    out << "<p>The best regime of each base with 1 to K brackets, each found with the budget met, "
           "against the grid benchmark (the best linear tax on the 10-40 % grid: husband "
        << format_fixed(c.benchmark.husband_rate, 2) << ", wife "
        << format_fixed(c.benchmark.wife_rate, 2) << ", welfare "
        << format_fixed(c.benchmark_welfare, 6) << ")";
    if (c.optimum_welfare) {
        out << " and the unrestricted optimum (welfare " << format_fixed(*c.optimum_welfare, 6)
            << ")";
    }
    out << ". Gaining and losing are the shares of couples, by mass, better and worse off than "
           "under the benchmark.</p>\n";
    // An empty note means that neither rate lies on the edge, and the paragraph is then omitted.
    const std::string edge = grid_edge_note(c.benchmark);
    if (!edge.empty()) {
        out << "<p class=\"note\">The grid benchmark's best pair lies on the grid's edge ("
            << html_escaped(edge) << "); its gain partly measures where the grid ends.</p>\n";
    }
    out << gain_figure(c) << "<h2>The regimes</h2>\n" << table(c) << "</body>\n</html>\n";
    return out.str();
}

}  // namespace coupletax
