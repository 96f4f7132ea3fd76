// The page of an allocation of any economy (an economy file's, N x M
// classes): the findings first, each spouse's wedge against the other's
// income, the isotax curves beside the economy's own linear benchmark, the
// wedges, hours, consumption, tax, masses and gains over the type grid, and
// the binding map, every axis in the economy's own wages.
#include <cmath>
#include <optional>
#include <sstream>

#include "analysis/format.hpp"
#include "drawing/html_text.hpp"
#include "drawing/svg_heatmap.hpp"
#include "drawing/svg_isotax.hpp"
#include "drawing/svg_mark_grid.hpp"
#include "drawing/svg_plot.hpp"
#include "report/model_report.hpp"
#include "report/view.hpp"

namespace coupletax {

namespace {

// Text and formatted numbers that render_economy_html writes straight into the page pass through
// here; what the drawing functions return is markup already and must not be escaped a second time.
std::string escaped(std::string_view text) { return html_escaped(text); }

// The precision 3 is shared by the page's opening paragraph and the lines of the cross plots, so a
// class reads the same in both. The axes of the maps take their labels from wage_labels instead.
std::string wage_text(double wage) { return format_general(wage, 3); }

// A map over the economy's types of one figure of each type.
template <typename Value>
GridView economy_grid(const TypeGrid& g, const std::vector<TypeFigures>& figures, std::string id,
                      std::string title, std::string note, ValueStyle style, ColourScale scale,
                      Value value) {
    // Fills a row per husband class and a column per wife class by calling `value` on each type's
    // figures. `figures` must belong to the grid `g`, because g.index(i, j) is used directly as a
    // position in it. The returned view has no `bound` flags; wedge_map adds those itself.
    GridView grid;
    grid.id = std::move(id);
    grid.title = std::move(title);
    grid.note = std::move(note);
    grid.row_axis = "husband's wage w1";
    grid.column_axis = "wife's wage w2";
    grid.row_labels = wage_labels(g.husband_wage);
    grid.column_labels = wage_labels(g.wife_wage);
    grid.style = style;
    grid.scale = scale;
    // Classes count from 1, while the rows and cells pushed here count from 0. `value` is called
    // exactly once per type, the wife's class running fastest: with 2 x 3 classes the order is
    // (1,1), (1,2), (1,3), (2,1), (2,2), (2,3). The maps of the average rate and of the masses
    // pass callbacks that count their calls, so a second call or another order would change what
    // they show.
    for (int i = 1; i <= g.husband_classes(); ++i) {
        std::vector<double> row;
        for (int j = 1; j <= g.wife_classes(); ++j) row.push_back(value(figures[g.index(i, j)]));
        grid.values.push_back(std::move(row));
    }
    return grid;
}

// A spouse's wedge, the bound where the spouse does not work.
GridView wedge_map(const TypeGrid& g, const std::vector<TypeFigures>& figures, bool wife,
                   const std::string& id, const std::string& title) {
    // Two passes over the types: economy_grid fills in the numbers, then the loop below marks
    // which of them are bounds rather than wedges.
    GridView grid = economy_grid(
        g, figures, id, title,
        std::string("(") + BOUND_MARK + ": does not work; at least the bound)", ValueStyle::rate,
        ColourScale::diverging, [&](const TypeFigures& f) {
            // A NaN wedge stands for a spouse who does not work. The cell then takes the same
            // spouse's bound, so that it still shows a figure.
            const double w = wife ? f.wife_wedge : f.husband_wedge;
            return std::isnan(w) ? (wife ? f.wife_wedge_bound : f.husband_wedge_bound) : w;
        });
    // The flags must have the shape of `values`. The width is taken from the column labels, so
    // wage_labels has to give at least one label per wife class for the indexing below to stay in
    // range.
    grid.bound.assign(grid.values.size(), std::vector<bool>(grid.column_labels.size(), false));
    for (int i = 1; i <= g.husband_classes(); ++i) {
        for (int j = 1; j <= g.wife_classes(); ++j) {
            const TypeFigures& f = figures[g.index(i, j)];
            // The test goes back to the wedge itself, because grid.values already holds the bound
            // in its place: a cell of 0.2 there could be either. Class (1, 1) goes to element
            // [0][0].
            grid.bound[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j - 1)] =
                std::isnan(wife ? f.wife_wedge : f.husband_wedge);
        }
    }
    return grid;
}

// Each spouse's wedge against the other's income, one line per own class.
LinePlot cross_plot(const TypeGrid& g, const std::vector<TypeFigures>& figures, bool wife) {
    // One function serves both spouses: `own` is the class that makes a line and `other` the class
    // that runs along it. For the wife the lines are the columns of the type grid, for the husband
    // its rows.
    LinePlot plot;
    plot.id = std::string(wife ? "wife" : "husband") + "-cross-plot";
    plot.title = std::string(wife ? "Wife's" : "Husband's") + " marginal tax rate against " +
                 (wife ? "her husband's" : "his wife's") + " income";
    plot.note = std::string("(one line per ") + (wife ? "wife's wage w2" : "husband's wage w1") +
                ", labelled at its end; only types in which " + (wife ? "she" : "he") + " works)";
    plot.x_axis = wife ? "husband's income y1" : "wife's income y2";
    plot.y_axis = wife ? "wife's wedge, %" : "husband's wedge, %";
    const int own_classes = wife ? g.wife_classes() : g.husband_classes();
    const int other_classes = wife ? g.husband_classes() : g.wife_classes();
    for (int own = 1; own <= own_classes; ++own) {
        PlotSeries series;
        // The wage vectors are indexed by the class number itself, so element 0 belongs to no
        // class.
        const double wage = wife ? g.wife_wage[static_cast<std::size_t>(own)]
                                 : g.husband_wage[static_cast<std::size_t>(own)];
        series.label = std::string(wife ? "wife's wage " : "husband's wage ") + wage_text(wage);
        series.end_label = wage_text(wage);
        for (int other = 1; other <= other_classes; ++other) {
            const TypeFigures& f = figures[wife ? g.index(other, own) : g.index(own, other)];
            const double wedge = wife ? f.wife_wedge : f.husband_wedge;
            // Only an actual wedge is plotted, not the bound that wedge_map would put in its
            // place, so a line can have fewer points than there are other classes.
            if (std::isnan(wedge)) continue;
            PlotPoint p;
            // The points follow the other spouse's class and are not sorted by income; where
            // income does not rise with the class, x steps back or stays.
            p.x = wife ? f.husband_income : f.wife_income;
            // The wedge is stored as a fraction and only the hover text multiplies it by 100: 0.25
            // stays 0.25 in p.y and reads 25% in the title.
            p.y = wedge;
            p.title = "type (" + std::to_string(f.husband_class) + "," +
                      std::to_string(f.wife_class) + "): income " + format_general(p.x, 7) +
                      ", wedge " + format_general(p.y * 100.0, 6) + "%";
            series.points.push_back(std::move(p));
        }
        // A class whose members never work still adds its series, without points, so that a line's
        // position in the plot matches its class: class k is series k - 1.
        plot.series.push_back(std::move(series));
    }
    return plot;
}

IsotaxPlot isotax_of(const TypeGrid& g, const std::vector<TypeFigures>& figures, std::string id,
                     const std::string& source) {
    // Every type is handed over in the order of `figures`, with the two class counts beside them
    // to describe the grid. `source` only completes the title; it is the `id` that has to differ
    // between the two plots of a page.
    IsotaxPlot plot;
    plot.id = std::move(id);
    plot.title = "Isotax curves: the tax T = y1 + y2 − c over both incomes, " + source;
    plot.note =
        "(lines of equal tax between the types' bundles, the dots; the bands between them blue "
        "for net transfers, red for taxes; a dot's hover text gives the type's marginal rates)";
    plot.husband_classes = g.husband_classes();
    plot.wife_classes = g.wife_classes();
    for (const TypeFigures& f : figures) {
        // The members are set by position and all five are numbers, so an exchange of two would
        // still compile: incomes, tax, then wedges, the husband before the wife in each pair. The
        // wedge of a spouse who does not work goes through as NaN.
        plot.points.push_back(
            {f.husband_income, f.wife_income, f.tax, f.husband_wedge, f.wife_wedge});
    }
    return plot;
}

// Turns the binding map into two grids of equal shape, the marks to print and the categories that
// tell the cells apart, both indexed from 0 while map.at counts classes from 1.
MarkGridView binding_marks(const TypeGrid& g, const BindingMap& map) {
    MarkGridView grid;
    grid.id = "binding";
    grid.title = "Binding incentive conditions: the neighbour a couple is just indifferent to";
    grid.note =
        "(between different bundles: L lower wages, H higher, D a mixed diagonal; =: a "
        "neighbour with the same bundle; ·: none binds)";
    grid.row_axis = "husband's wage w1";
    grid.column_axis = "wife's wage w2";
    grid.row_labels = wage_labels(g.husband_wage);
    grid.column_labels = wage_labels(g.wife_wage);
    for (int i = 1; i <= g.husband_classes(); ++i) {
        std::vector<std::string> marks;
        std::vector<unsigned> categories;
        for (int j = 1; j <= g.wife_classes(); ++j) {
            // One set of bits gives both the mark and the category, so the two cannot disagree,
            // and cells with the same combination of directions share a category.
            const unsigned bits = map.at(i, j);
            marks.push_back(binding_mark(bits));
            categories.push_back(bits);
        }
        grid.marks.push_back(std::move(marks));
        grid.categories.push_back(std::move(categories));
    }
    // These totals come from the map and count conditions, not marked cells: one cell can carry
    // several directions, so counting the letters in the grid need not give the same numbers.
    grid.legend = {"L " + std::to_string(map.lower) + ", H " + std::to_string(map.higher) + ", D " +
                   std::to_string(map.mixed) + " conditions binding between bundles; " +
                   std::to_string(map.pooled) + " pooled pairs"};
    return grid;
}

// Writes the figures as one block of its own. They must be finished markup, since nothing is
// escaped here. The first row of a section is not written through this function, because its outer
// div is opened before the heading so that both lie in one block.
void write_row(std::ostringstream& out, const std::vector<std::string>& figures) {
    out << "<div class=\"keep\"><div class=\"row cols-2\">\n";
    for (const std::string& f : figures) out << f;
    out << "</div></div>\n";
}

}  // namespace

// Builds the whole page in memory and returns it as one string. `comparison` may be null; with it
// the findings gain a sentence, and the cross plots and the gain map get a counterpart from the
// other file. The report must have its benchmark set, and the grid at least one class of each
// spouse, as both are read without a test.
std::string render_economy_html(const Report& report, std::string_view file_label,
                                const Comparison* comparison) {
    const AllocationAnalysis& a = report.result;
    const AllocationAnalysis& v = a;
    const TypeGrid& g = report.allocation;
    const Benchmark& benchmark = *report.benchmark;
    std::ostringstream out;
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        << "<title>coupletax report: economy " << escaped(g.name) << "</title>\n<style>\n"
        << page_style() << "</style>\n</head>\n<body>\n";
    // Element 1 is the first class's wage and back() the last one's. The economy's name and the
    // file label come from outside the program, so they are escaped like any other text.
    out << "<h1>Optimal income tax for married couples: the economy " << escaped(g.name)
        << "</h1>\n<p>The file <code>" << escaped(printable_label(file_label))
        << "</code>, an allocation of the economy <b>" << escaped(g.name) << "</b> (economy file "
        << "hash " << escaped(g.hash) << "): " << g.husband_classes() << " husband classes (wages "
        << escaped(wage_text(g.husband_wage[1])) << " … "
        << escaped(wage_text(g.husband_wage.back())) << ") × " << g.wife_classes()
        << " wife classes (wages " << escaped(wage_text(g.wife_wage[1])) << " … "
        << escaped(wage_text(g.wife_wage.back())) << "), "
        << escaped(format_general(g.total_mass(), 6))
        << " couples in all; every total weights a type by its mass.</p>\n";

    // The benchmark's rates are fractions, printed as percentages without decimals: 0.25 becomes
    // 25 %.
    out << "<section id=\"findings\">\n<h2>Findings</h2>\n<ul class=\"findings\">\n"
        << "<li><b>Welfare " << escaped(format_fixed(a.welfare, 6)) << ", a gain of "
        << escaped(format_signed(report.welfare_gain, 6))
        << " over the economy's own linear benchmark</b> (husband "
        << escaped(format_fixed(100.0 * benchmark.husband_rate, 0)) << " %, wife "
        << escaped(format_fixed(100.0 * benchmark.wife_rate, 0)) << " %, transfer "
        << escaped(format_fixed(benchmark.transfer, 6)) << ", welfare "
        << escaped(format_fixed(benchmark.analysis.welfare, 6)) << ").</li>\n";
    for (const std::string& sentence : {jointness_sentence(a.jointness.wife, true),
                                        jointness_sentence(a.jointness.husband, false)}) {
        out << "<li>" << escaped(sentence) << "</li>\n";
    }
    const Participation& p = a.participation;
    // The four counts give each type the same weight, while the two percentages use the masses, so
    // they can differ widely: if wives work in 2 of 4 types and those hold 0.9 of the couples, the
    // text says 90.0 %.
    out << "<li>Both spouses work in " << p.both << " types, only the husband in " << p.husband_only
        << ", only the wife in " << p.wife_only << ", neither in " << p.neither
        << "; weighted by the masses, wives work in "
        << escaped(format_fixed(100.0 * a.wives_working, 1)) << " % of couples and husbands in "
        << escaped(format_fixed(100.0 * a.husbands_working, 1)) << " %.</li>\n";
    // The CSS class and the word both follow verified(), so the styling cannot contradict the
    // text.
    out << "<li class=\"verdict " << (v.verified() ? "passed" : "failed") << "\">Verification "
        << (v.verified() ? "passed" : "FAILED") << ": " << v.feasible_bundles << " of " << g.types()
        << " bundles feasible, " << v.conditions_checked << " conditions (" << v.conditions_violated
        << " violated; binding " << a.binding_map.distinct() << " between different bundles and "
        << a.binding_map.pooled << " pooled pairs), budget " << escaped(format_fixed(v.budget, 6))
        << ".</li>\n";
    out << "<li>" << escaped(gains_sentence(report.gains, "types")) << "</li>\n";
    // The gain share is a fraction, 0.954 reading 95.4 %. It is NaN when it is undefined, and a
    // dash is then printed instead of a number.
    if (comparison != nullptr) {
        const AllocationAnalysis& o = comparison->other.result;
        out << "<li><b>Against " << escaped(printable_label(comparison->label))
            << "</b> (verification " << (o.verified() ? "passed" : "FAILED") << ", welfare "
            << escaped(format_fixed(o.welfare, 6)) << ", a gain of "
            << escaped(format_signed(comparison->other.welfare_gain, 6)) << "): this file reaches "
            << escaped(std::isnan(comparison->gain_share)
                           ? std::string("—")
                           : format_fixed(100.0 * comparison->gain_share, 1) + " %")
            << " of its gain over the benchmark.</li>\n";
    }
    out << "</ul>\n</section>\n";

    // The outer div opened here holds the heading and the first row of plots; each branch below
    // has to close it together with that row.
    out << "<section id=\"cross-wedge-plots\">\n<div class=\"keep\"><h2>Does a spouse's marginal "
           "rate depend on the other's income?</h2>\n";
    const LinePlot wife = cross_plot(g, a.figures, true);
    const LinePlot husband = cross_plot(g, a.figures, false);
    if (comparison == nullptr) {
        out << "<div class=\"row cols-2\">\n"
            << render_line_plot(wife, plot_range({&wife}))
            << render_line_plot(husband, plot_range({&husband})) << "</div></div>\n</section>\n";
    } else {
        // Each spouse's plots of the two files on one vertical axis, so that
        // a wiggle of one is not read as the other's fall.
        LinePlot other_wife = cross_plot(g, comparison->other.result.figures, true);
        // The other file's figures are looked up and labelled through this file's grid, so both
        // files must have the same classes.
        LinePlot other_husband = cross_plot(g, comparison->other.result.figures, false);
        // cross_plot gives the plots of both files the same ids; the prefix keeps them distinct
        // within the page.
        other_wife.id = "other-" + other_wife.id;
        other_husband.id = "other-" + other_husband.id;
        const std::string other_name = printable_label(comparison->label);
        other_wife.title += " (" + other_name + ")";
        other_husband.title += " (" + other_name + ")";
        // The range spans both files' plots of one spouse. Wives and husbands keep separate
        // ranges, since the comparison is between files.
        const PlotRange wives = plot_range({&wife, &other_wife});
        const PlotRange husbands = plot_range({&husband, &other_husband});
        out << "<div class=\"row cols-2\">\n"
            << render_line_plot(wife, wives) << render_line_plot(other_wife, wives)
            << "</div></div>\n";
        write_row(out,
                  {render_line_plot(husband, husbands), render_line_plot(other_husband, husbands)});
        out << "</section>\n";
    }

    const std::vector<TypeFigures>& benchmark_figures = benchmark.analysis.figures;
    const IsotaxPlot result_isotax = isotax_of(g, a.figures, "result-isotax", "the allocation");
    const IsotaxPlot benchmark_isotax =
        isotax_of(g, benchmark_figures, "benchmark-isotax", "the linear benchmark");
    // One scale taken from both plots makes a colour mean the same tax in the allocation and in
    // the benchmark.
    const IsotaxScale scale = isotax_scale({&result_isotax, &benchmark_isotax});
    out << "<section id=\"isotax\">\n<div class=\"keep\"><h2>The tax over both incomes</h2>\n"
        << "<div class=\"row cols-2\">\n"
        << render_isotax(result_isotax, scale) << render_isotax(benchmark_isotax, scale)
        << "</div></div>\n</section>\n";
    // Each plot has the low-earnings limit of its own figures, so the types left out can differ
    // between the two; only the plotted range is shared.
    const LinePlot own_rates =
        average_rate_plot(a.figures, g.husband_wage, g.wife_classes(),
                          low_earnings_limit(a.figures), "average-rate-plot", "the allocation");
    const LinePlot benchmark_rates = average_rate_plot(
        benchmark_figures, g.husband_wage, g.wife_classes(), low_earnings_limit(benchmark_figures),
        "benchmark-average-rate-plot", "the linear benchmark");
    const PlotRange rates = plot_range({&own_rates, &benchmark_rates});
    out << "<section id=\"average-rates\">\n<div class=\"keep\"><h2>The average rate against "
           "income</h2>\n<div class=\"row cols-2\">\n"
        << render_line_plot(own_rates, rates) << render_line_plot(benchmark_rates, rates)
        << "</div></div>\n</section>\n";

    const GridView husband_wedge =
        wedge_map(g, a.figures, false, "husband-wedge", "Husband's marginal tax rate (wedge), %");
    const GridView wife_wedge =
        wedge_map(g, a.figures, true, "wife-wedge", "Wife's marginal tax rate (wedge), %");
    const GridView husband_hours =
        economy_grid(g, a.figures, "husband-hours", "Husband's hours", "", ValueStyle::hours,
                     ColourScale::sequential, [](const TypeFigures& f) { return f.husband_hours; });
    const GridView wife_hours =
        economy_grid(g, a.figures, "wife-hours", "Wife's hours", "", ValueStyle::hours,
                     ColourScale::sequential, [](const TypeFigures& f) { return f.wife_hours; });
    const GridView consumption =
        economy_grid(g, a.figures, "consumption", "Consumption c", "", ValueStyle::amount,
                     ColourScale::sequential, [](const TypeFigures& f) { return f.consumption; });
    const GridView tax = economy_grid(
        g, a.figures, "tax", "Tax paid, T = y1 + y2 − c", "(negative: a net transfer)",
        ValueStyle::amount, ColourScale::diverging, [](const TypeFigures& f) { return f.tax; });
    const double low_earnings = low_earnings_limit(a.figures);
    int left_out = 0;
    const GridView average_rate = economy_grid(
        g, a.figures, "average-rate", "Average tax rate T / (y1 + y2), %", "", ValueStyle::rate,
        ColourScale::diverging, [&](const TypeFigures& f) {
            // An undefined rate is returned as it is and not counted. Of the others, only couples
            // strictly below the limit are blanked and counted: with a limit of 0.1, incomes of
            // 0.04 and 0.05 are left out, while a sum of exactly 0.1 stays.
            if (std::isnan(f.average_rate) || f.husband_income + f.wife_income >= low_earnings) {
                return f.average_rate;
            }
            ++left_out;
            return std::nan("");
        });
    // The note needs the final count, which exists only once economy_grid has run through all
    // types, so it is set afterwards on a copy.
    GridView average = average_rate;
    average.note = low_earnings_note(left_out, low_earnings);
    // The callback sees a type's figures but not its position, so this counter supplies it. That
    // works because economy_grid visits each type once, row by row, which must also be the order
    // mass_of numbers them in, from 0. After the map the counter stands at the number of types, so
    // another map would need a fresh one.
    std::size_t type = 0;
    const GridView mass =
        economy_grid(g, a.figures, "mass", "Couples of each type (the population's masses)", "",
                     ValueStyle::amount, ColourScale::sequential,
                     [&](const TypeFigures&) { return g.mass_of(type++); });
    const GridView gain =
        economy_grid(g, a.figures, "utility-gain", "Utility gain over the linear benchmark", "",
                     ValueStyle::utility, ColourScale::diverging,
                     [](const TypeFigures& f) { return f.utility_gain; });
    // Husbands' and wives' hours share one colour range so that the two maps can be compared cell
    // by cell; the two wedge maps below each get their own.
    const ColourRange hours = colour_range({&husband_hours, &wife_hours});
    // Stays empty without a comparison, and the layout further down tests this rather than the
    // pointer.
    std::optional<GridView> other_gain;
    if (comparison != nullptr) {
        other_gain = economy_grid(
            g, comparison->other.result.figures, "other-utility-gain",
            "Utility gain over the linear benchmark: " + printable_label(comparison->label), "",
            ValueStyle::utility, ColourScale::diverging,
            [](const TypeFigures& f) { return f.utility_gain; });
    }
    out << "<section id=\"maps\">\n<div class=\"keep\"><h2>The tax system over the type "
           "grid</h2>\n<p>Rows are the husband's wage, columns the wife's.</p>\n";
    // This row is written by hand because it also closes the block that holds the section's
    // heading.
    out << "<div class=\"row cols-2\">\n"
        << render_heatmap(husband_wedge, colour_range({&husband_wedge}))
        << render_heatmap(wife_wedge, colour_range({&wife_wedge})) << "</div></div>\n";
    write_row(out, {render_heatmap(husband_hours, hours), render_heatmap(wife_hours, hours)});
    write_row(out, {render_heatmap(consumption, colour_range({&consumption})),
                    render_heatmap(tax, colour_range({&tax}))});
    write_row(out, {render_heatmap(average, colour_range({&average}))});
    if (other_gain) {
        // The two gain maps on one scale, the masses on a row of their own.
        const ColourRange gains = colour_range({&gain, &*other_gain});
        write_row(out, {render_heatmap(gain, gains), render_heatmap(*other_gain, gains)});
        write_row(out, {render_heatmap(mass, colour_range({&mass}))});
    } else {
        // With no second gain map to pair it with, the gain shares its row with the masses, each
        // on its own colour range.
        write_row(out, {render_heatmap(gain, colour_range({&gain})),
                        render_heatmap(mass, colour_range({&mass}))});
    }
    write_row(out, {render_mark_grid(binding_marks(g, a.binding_map))});
    out << "</section>\n</body>\n</html>\n";
    return out.str();
}

}  // namespace coupletax
