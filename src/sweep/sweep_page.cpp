/*
 * Builds the sweep's page as one string of HTML from rows that are already gathered.
 * render_sweep_page writes the head and a summary line, then hands the solved rows to line_plots
 * or heatmaps, depending on the number of parameters, and every gathered row to rows_table. Both
 * drawing functions walk the list from sweep_figures and look each value up by column name through
 * figure_of, where a figure the row lacks becomes NaN. Names, descriptions and table cells pass
 * through escaped on their way into the markup written here. The only state kept between calls is
 * the fixed list of figures.
 */
#include "sweep/sweep_page.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "analysis/format.hpp"
#include "analysis/type_figures.hpp"
#include "drawing/grid_view.hpp"
#include "drawing/html_text.hpp"
#include "drawing/svg_heatmap.hpp"
#include "drawing/svg_plot.hpp"
#include "sweep/point_economy.hpp"
#include "sweep/sweep_table.hpp"

namespace coupletax {

namespace {

// The SVG rules of the report's page that its plots and maps rely on.
constexpr const char* STYLE =
    R"(body{font-family:"DejaVu Sans","Liberation Sans",Arial,sans-serif;color:#222;background:#fff;margin:24px auto;max-width:1220px;padding:0 16px;font-size:14px}
h1{font-size:22px;margin-bottom:4px}
h2{font-size:18px;border-bottom:1px solid #ccc;padding-bottom:4px;margin-top:32px}
table{border-collapse:collapse;margin:8px 0 16px 0;font-size:12px;break-inside:avoid}
td,th{padding:2px 8px;text-align:right;border-bottom:1px solid #e4e4e4;white-space:nowrap}
th{white-space:normal;vertical-align:bottom;max-width:11em}
.rows{overflow-x:auto;max-width:100%}
@media print{body{margin:0;max-width:none;padding:0;font-size:10px}table{font-size:9px}}
.maps{display:flex;flex-wrap:wrap;gap:16px 32px}
figure{margin:0;break-inside:avoid}
figcaption{font-weight:bold;margin-bottom:4px;max-width:560px}
.note{font-weight:normal;color:#555;font-size:12px}
svg text{font-size:11px}
svg text.cell{font-size:10px}
svg text.axis{font-size:12px}
svg text.legend{font-size:11px;fill:#333}
svg .gridline{stroke:#e6e6e6}
svg .zeroline{stroke:#999999}
)";

std::string escaped(const std::string& text) { return html_escaped(text); }

// A figure as the page shows it: four significant digits (-0.7, not
// -0.7000000000000001); the CSV and the rows' files keep every digit.
std::string shown(double value) { return format_general(value, 4); }

// A column's name broken at its underscores, so that a header of a long
// name wraps instead of widening the table.
std::string header_text(const std::string& column) {
    std::string out;
    for (const char c : column) {
        // Escapes one character at a time so that the break tag can be added between them without
        // being escaped itself: wife_lines_flat becomes wife_<wbr>lines_<wbr>flat.
        out += escaped(std::string(1, c));
        if (c == '_') out += "<wbr>";
    }
    return out;
}

// The figure columns of one table of the rows: a table of the 43 columns
// ran 5,100 px wide; each of these fits the page and its printed A4.
constexpr std::size_t FIGURES_PER_TABLE = 6;

// NaN stands for a column that is absent, null or not a number, so callers need no separate flag:
// line_plots drops such a point and heatmaps leaves the cell NaN. Whole numbers are converted to
// double as well.
double figure_of(const Row& row, const std::string& column) {
    const auto value = row.find(column);
    if (value == row.end() || !value->is_number()) return std::nan("");
    return value->get<double>();
}

std::string parameter_axis(const SweepParameter& p) {
    const EconomyKey* key = find_economy_key(p.path);
    // Three cases: a path with no known key is shown as it stands, the classes key by its meaning
    // alone, and any other key as its meaning with the path in brackets.
    if (key == nullptr || key->path == CLASSES_KEY)
        return key == nullptr ? p.path : std::string(key->meaning);
    return std::string(key->meaning) + " (" + p.path + ")";
}

// One plot per figure and one series per column of the figure. Reads only the first parameter, so
// it suits a sweep of exactly one; the rows are expected to be solved ones, in the order the
// points are to be joined.
std::string line_plots(const Sweep& sweep, const std::vector<Row>& rows) {
    std::ostringstream out;
    const SweepParameter& x = sweep.parameters[0];
    for (const FigureSpec& wanted : sweep_figures(sweep)) {
        LinePlot plot;
        plot.id = wanted.id;
        plot.title = wanted.title;
        plot.x_axis = parameter_axis(x);
        // A share is shown in percent, and the axis says so.
        plot.y_axis = (wanted.columns.size() == 1 ? wanted.columns[0].second : std::string()) +
                      (wanted.percent ? (wanted.columns.size() == 1 ? ", %" : "%") : "");
        // The points keep the plain fraction and this flag tells the plot that they are shares.
        // Only the text of point.title is multiplied by 100 here; scaling point.y too would apply
        // the percentage twice.
        plot.y_percent = wanted.percent;
        plot.bound_legend = false;
        plot.spread_colours = true;
        for (const auto& [column, label] : wanted.columns) {
            PlotSeries series;
            series.label = label;
            for (const Row& row : rows) {
                const double y = figure_of(row, column);
                // A row without this figure adds no point, so a series can be shorter than the
                // list of rows. The series is still added when it ends up empty, which keeps the
                // series in step with wanted.columns.
                if (!std::isfinite(y)) continue;
                PlotPoint point;
                // The position on the axis comes from the row's own column, named by the
                // parameter's path. Only y is tested for being finite, so the row must carry its
                // parameter as a number.
                point.x = figure_of(row, x.path);
                point.y = y;
                // For a share of 0.0375 labelled wife, the text ends in "wife 3.75 %"; a figure
                // that is not a share is shown unscaled.
                point.title = x.path + " = " + shown(point.x) + ": " + label + " " +
                              (wanted.percent ? shown(100.0 * y) + " %" : shown(y));
                series.points.push_back(point);
            }
            plot.series.push_back(std::move(series));
        }
        // The range is taken from this plot alone, so each figure fills its own axis and heights
        // cannot be compared between plots.
        out << render_line_plot(plot, plot_range({&plot}));
    }
    return out.str();
}

// One map per column of each figure, with the first parameter down the rows and the second across
// the columns. The sweep must have at least two parameters, as both are read without a check.
std::string heatmaps(const Sweep& sweep, const std::vector<Row>& rows) {
    std::ostringstream out;
    const SweepParameter& r = sweep.parameters[0];
    const SweepParameter& c = sweep.parameters[1];
    for (const FigureSpec& wanted : sweep_figures(sweep)) {
        for (const auto& [column, label] : wanted.columns) {
            GridView grid;
            // The column is part of the id because a figure can give several maps. The figure's id
            // is needed too: with a regime, consumption_equivalent is drawn under two figures, and
            // the column alone would give both maps the same id.
            grid.id = wanted.id + "-" + column;
            grid.title = (wanted.columns.size() == 1 ? wanted.title : wanted.title + ": " + label) +
                         (wanted.percent ? ", %" : "");
            grid.row_axis = parameter_axis(r);
            grid.column_axis = parameter_axis(c);
            for (const double v : r.values) grid.row_labels.push_back(shown(v));
            for (const double v : c.values) grid.column_labels.push_back(shown(v));
            // Every cell starts as NaN, so a pair of values whose point failed or has no row stays
            // distinct from a true zero.
            grid.values.assign(r.values.size(), std::vector<double>(c.values.size(), std::nan("")));
            for (const Row& row : rows) {
                // Rows are placed by their point number, not by their position in the list, which
                // has gaps where points are missing or failed. The key must be there, since
                // looking up an absent key in a const JSON object is undefined; gather_rows lets
                // through only rows that row_belongs accepts.
                const std::size_t point = row["point"].get<std::size_t>();
                const PointIndex index = sweep.index_of(point);
                grid.values[index[0]][index[1]] = figure_of(row, column);
            }
            grid.style = wanted.percent ? ValueStyle::rate : ValueStyle::amount;
            grid.scale = ColourScale::sequential;
            out << render_heatmap(grid, colour_range({&grid}));
        }
    }
    return out.str();
}

// Absent and null values both give an empty cell. Whole numbers are tested before floating ones
// and printed in full, so a count of 12345 keeps all its digits while a floating figure is cut to
// four significant ones.
std::string cell_of(const Row& row, const std::string& column) {
    const auto v = row.find(column);
    if (v == row.end()) return "";
    if (v->is_string()) return v->get<std::string>();
    if (v->is_number_integer()) return std::to_string(v->get<long long>());
    if (v->is_number_float()) return shown(v->get<double>());
    if (v->is_boolean()) return v->get<bool>() ? "yes" : "no";
    return "";
}

// The rows as tables of a few figures each, every table with the point and
// its parameters first.
std::string rows_table(const Sweep& sweep, const std::vector<Row>& rows) {
    std::ostringstream out;
    // These columns lead every table, so that a row can be identified in each of them without
    // looking back at the first.
    std::vector<std::string> keys{"point"};
    for (const SweepParameter& p : sweep.parameters) keys.push_back(p.path);
    std::vector<std::string> figures;
    for (const std::string& column : row_columns(sweep)) {
        // These two columns are left off the page only; table_csv writes whatever row_columns
        // lists.
        if (column == "economy" || column == "economy_hash") continue;
        if (std::find(keys.begin(), keys.end(), column) == keys.end()) figures.push_back(column);
    }
    // With 14 figures the tables start at 0, 6 and 12 and hold 6, 6 and 2 of them; the min keeps
    // the last one inside the list. With no figures at all no table is written.
    for (std::size_t first = 0; first < figures.size(); first += FIGURES_PER_TABLE) {
        std::vector<std::string> columns = keys;
        for (std::size_t k = first; k < std::min(first + FIGURES_PER_TABLE, figures.size()); ++k) {
            columns.push_back(figures[k]);
        }
        out << "<div class=\"rows\"><table>\n<tr>";
        for (const std::string& column : columns) out << "<th>" << header_text(column) << "</th>";
        out << "</tr>\n";
        // Failed points have their line here too, unlike in the plots, with blanks for the figures
        // they lack.
        for (const Row& row : rows) {
            out << "<tr>";
            for (const std::string& column : columns) {
                out << "<td>" << escaped(cell_of(row, column)) << "</td>";
            }
            out << "</tr>\n";
        }
        out << "</table></div>\n";
    }
    return out.str();
}

}  // namespace

const std::vector<FigureSpec>& sweep_figures() {
    // Built once, on the first call, and then shared, so the reference returned stays valid for
    // the rest of the program. The order here is the order on the page, and the first two entries
    // must stay first: the overload taking a sweep inserts the regime's figures right after them.
    static const std::vector<FigureSpec> figures{
        {"gain",
         "Welfare gain of the optimum over the linear benchmark",
         false,
         {{"welfare_gain", "sum of utilities"}}},
        {"consumption-equivalent",
         "The gain as a rise of every couple's consumption",
         true,
         {{"consumption_equivalent", "consumption equivalent"}}},
        {"funds",
         "Marginal value of public funds (utility per unit of revenue)",
         false,
         {{"marginal_value_of_funds", "budget multiplier"}}},
        {"line-correlation",
         "Rank correlation of each spouse's wedge with the other spouse's income within lines "
         "(own class fixed; mean over the lines)",
         false,
         {{"wife_line_rank_correlation", "wife's wedge"},
          {"husband_line_rank_correlation", "husband's wedge"}}},
        {"rank-correlation",
         "Rank correlation of each spouse's wedge with the other spouse's income, pooled over "
         "all types",
         false,
         {{"wife_pooled_rank_correlation", "wife's wedge"},
          {"husband_pooled_rank_correlation", "husband's wedge"}}},
        {"wife-lines",
         "Wife's classes along which her wedge falls, rises, stays flat or is mixed as her "
         "husband's class rises",
         false,
         {{"wife_lines_falling", "falls"},
          {"wife_lines_rising", "rises"},
          {"wife_lines_flat", "flat"},
          {"wife_lines_mixed", "mixed"}}},
        {"wife-steps",
         "Steps of the wife's wedge as her husband's class rises",
         false,
         {{"wife_wedge_falls", "falls"},
          {"wife_wedge_rises", "rises"},
          {"wife_wedge_stays", "stays"}}},
        {"husband-steps",
         "Steps of the husband's wedge as his wife's class rises",
         false,
         {{"husband_wedge_falls", "falls"},
          {"husband_wedge_rises", "rises"},
          {"husband_wedge_stays", "stays"}}},
        {"participation",
         "Participation: share of couples in which each spouse works",
         true,
         {{"husband_participation", "husband"}, {"wife_participation", "wife"}}},
        {"bundles", "Distinct bundles", false, {{"distinct_bundles", "distinct bundles"}}},
        {"binding",
         "Binding incentive conditions",
         false,
         {{"binding_conditions", "all"}, {"binding_between_distinct", "between distinct bundles"}}},
        {"benchmark-rates",
         "The linear benchmark's rates",
         true,
         {{"benchmark_husband_rate", "husband's rate"}, {"benchmark_wife_rate", "wife's rate"}}},
        {"iterations", "Solver iterations", false, {{"iterations", "iterations"}}},
    };
    return figures;
}

std::vector<FigureSpec> sweep_figures(const Sweep& sweep) {
    // A copy, because the shared list is const and must stay free of one sweep's regime figures.
    std::vector<FigureSpec> figures = sweep_figures();
    if (sweep.regime_file.empty()) return figures;
    // The regime's figures after the optimum's gain and its consumption
    // equivalent.
    const std::vector<FigureSpec> regime{
        {"regime-share",
         "Share of the optimum's gain over the linear benchmark that the regime reaches",
         true,
         {{"regime_share", "share of the gain"}}},
        {"regime-consumption-equivalent",
         "The regime's and the optimum's gains as a rise of every couple's consumption",
         true,
         {{"regime_consumption_equivalent", "regime"}, {"consumption_equivalent", "optimum"}}},
    };
    // Position 2 lies between consumption-equivalent and funds, so the page runs gain,
    // consumption-equivalent, regime-share, regime-consumption-equivalent, funds. An entry added
    // at the head of the fixed list would shift this place.
    figures.insert(figures.begin() + 2, regime.begin(), regime.end());
    return figures;
}

// Needs at least one parameter, and at least one value in each, since the summary reads the first
// and last value of every list. Those are the ends in the order listed, not a computed minimum and
// maximum.
std::string render_sweep_page(const Sweep& sweep, const Gathered& gathered) {
    std::ostringstream out;
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>"
        << escaped(sweep.name) << "</title>\n<style>\n"
        << STYLE << "</style>\n</head>\n<body>\n<h1>" << escaped(sweep.name) << "</h1>\n";
    if (!sweep.description.empty()) out << "<p>" << escaped(sweep.description) << "</p>\n";
    out << "<p>Base economy " << escaped(sweep.economy_file.filename().string()) << "; ";
    for (std::size_t k = 0; k < sweep.parameters.size(); ++k) {
        const SweepParameter& p = sweep.parameters[k];
        out << (k > 0 ? " by " : "") << escaped(parameter_axis(p)) << " over " << p.values.size()
            << " values from " << escaped(shown(p.values.front())) << " to "
            << escaped(shown(p.values.back()));
    }
    // A failed point's row is also in rows, so it is taken off here; gather_rows counts a failure
    // only for a row it keeps, so the subtraction cannot wrap. With 12 points, 9 rows of which 1
    // failed, and 3 missing, the line reads 8 of 12 points solved, 1 failed, 3 not yet run.
    const std::size_t solved = gathered.rows.size() - gathered.failed;
    out << ". " << solved << " of " << sweep.points() << " points solved";
    if (gathered.failed > 0) out << ", " << gathered.failed << " failed";
    if (!gathered.missing.empty()) out << ", " << gathered.missing.size() << " not yet run";
    out << ".</p>\n<div class=\"maps\">\n";
    // The drawings get the solved rows only, while the table below them gets gathered.rows,
    // failures included.
    std::vector<Row> solved_rows;
    for (const Row& row : gathered.rows) {
        if (row_solved(row)) solved_rows.push_back(row);
    }
    out << (sweep.parameters.size() == 1 ? line_plots(sweep, solved_rows)
                                         : heatmaps(sweep, solved_rows));
    out << "</div>\n<h2>The rows</h2>\n"
        << rows_table(sweep, gathered.rows) << "</body>\n</html>\n";
    return out.str();
}

}  // namespace coupletax
