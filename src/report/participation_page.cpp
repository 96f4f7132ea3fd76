// The page of an allocation of an economy with a participation margin: the
// findings, the share of working wives and their participation tax rate
// over the type grid, and the class means against the husband's wage.
#include <cmath>
#include <cstdio>
#include <sstream>

#include "analysis/format.hpp"
#include "drawing/html_text.hpp"
#include "drawing/svg_heatmap.hpp"
#include "drawing/svg_plot.hpp"
#include "report/participation_report.hpp"
#include "report/view.hpp"

namespace coupletax {

namespace {

// Builds a heatmap's grid by calling value on the figures of each type, one row per husband class
// and one column per wife class. An economy of 2 by 3 classes gives two rows of three values. NaN
// from value is passed on as it is, since undefined rates are part of the analysis.
template <typename Value>
GridView type_map(const ParticipationAnalysis& a, const Economy& e, std::string id,
                  std::string title, std::string note, ColourScale scale, Value value) {
    GridView grid;
    grid.id = std::move(id);
    grid.title = std::move(title);
    grid.note = std::move(note);
    grid.row_axis = "husband's wage w1";
    grid.column_axis = "wife's wage w2";
    grid.row_labels = wage_labels(e.husband_wage);
    grid.column_labels = wage_labels(e.wife_wage);
    grid.style = ValueStyle::rate;
    grid.scale = scale;
    // Classes count from 1, while e.index(i, j) gives the position in a.types; the types must
    // therefore stand in the economy's index order, as analyse_participation leaves them.
    for (int i = 1; i <= e.husband_classes(); ++i) {
        std::vector<double> row;
        for (int j = 1; j <= e.wife_classes(); ++j) row.push_back(value(a.types[e.index(i, j)]));
        grid.values.push_back(std::move(row));
    }
    return grid;
}

// The pointer to member picks which class mean is drawn, so one function serves both the tax rate
// and the wedge.
PlotSeries class_series(const ParticipationAnalysis& a, const Economy& e, std::string label,
                        double ClassParticipation::*figure) {
    PlotSeries series;
    series.label = std::move(label);
    // a.classes starts at 0 but the wages keep class 1 in slot 1, so entry i belongs with
    // husband_wage[i + 1] and is named class i + 1.
    for (std::size_t i = 0; i < a.classes.size(); ++i) {
        const double y = a.classes[i].*figure;
        // A class whose mean is undefined gets no point; letting NaN through would put a value
        // without a place into the plot.
        if (!std::isfinite(y)) continue;
        // The point keeps the fraction as its height and only the text is in percent: 0.314 is
        // drawn at 0.314 and described as "31.4 %".
        series.points.push_back(
            {e.husband_wage[i + 1], y, false,
             "husband class " + std::to_string(i + 1) + ": " + format_fixed(100.0 * y, 1) + " %"});
    }
    return series;
}

}  // namespace

// Writes the whole page into one string: findings, two maps, one plot. The analysis must come from
// the same grid g, because wages and names are read from g and the figures from a. The economy
// must have a wife_cost, which is dereferenced without a test; comparison may be null.
std::string render_participation_html(const ParticipationAnalysis& a, const ParticipationGrid& g,
                                      const std::string& file_label,
                                      const ParticipationComparison* comparison) {
    const Economy& e = g.economy;
    std::ostringstream out;
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        << "<title>coupletax report: economy " << html_escaped(e.name) << "</title>\n<style>\n"
        << page_style() << "</style>\n</head>\n<body>\n";
    // The economy's name and hash and the file label come from input, so they pass through
    // html_escaped before they enter the markup; a name such as "a<b" would otherwise open a tag.
    out << "<h1>Optimal income tax for married couples with a participation margin: the "
           "economy "
        << html_escaped(e.name) << "</h1>\n<p>The file <code>"
        << html_escaped(printable_label(file_label)) << "</code>, an allocation of the economy <b>"
        << html_escaped(e.name) << "</b> (economy file hash " << html_escaped(e.hash)
        << "): " << e.husband_classes() << " husband classes × " << e.wife_classes()
        << " wife classes; the wife's cost of working is " << cost_law_name(e.wife_cost->law)
        << " with mean " << html_escaped(format_general(e.wife_cost->mean, 6)) << " and scale "
        << html_escaped(format_general(e.wife_cost->scale, 6)) << ".</p>\n";
    // The verdict sets both the class of the list item and its word, so the two must be chosen
    // from the same a.verified().
    out << "<section id=\"findings\">\n<h2>Findings</h2>\n<ul class=\"findings\">\n"
        << "<li><b>Wives work in " << html_escaped(format_fixed(100.0 * a.wives_working, 1))
        << " % of couples</b> (the linear benchmark "
        << html_escaped(format_fixed(100.0 * a.benchmark_wives_working, 1)) << " %).</li>\n"
        << "<li>Welfare " << html_escaped(format_fixed(a.welfare, 6)) << " (the linear benchmark "
        << html_escaped(format_fixed(a.benchmark.welfare, 6)) << ").</li>\n"
        << "<li class=\"verdict " << (a.verified() ? "passed" : "failed") << "\">Verification "
        << (a.verified() ? "passed" : "FAILED") << ": " << a.working.conditions_checked
        << " conditions among the working bundles (" << a.working.conditions_violated
        << " violated), " << a.idle.conditions_checked << " among the non-working bundles ("
        << a.idle.conditions_violated << " violated), budget with the shares "
        << html_escaped(format_general(a.budget, 10)) << " against the requirement "
        << html_escaped(format_general(a.required, 10)) << ".</li>\n";
    if (comparison != nullptr) {
        const ParticipationAnalysis& o = comparison->other;
        // The gain shown here is the other file's own gain over the benchmark, the denominator of
        // gain_share. A share of 0.9 reads "90.0 %", and an undefined one is shown as a dash.
        out << "<li id=\"gain-share\"><b>Against "
            << html_escaped(printable_label(comparison->label)) << "</b> (verification "
            << (o.verified() ? "passed" : "FAILED") << ", welfare "
            << html_escaped(format_fixed(o.welfare, 6)) << ", a gain of "
            << html_escaped(format_signed(welfare_gain(o), 6)) << ", wives working in "
            << html_escaped(format_fixed(100.0 * o.wives_working, 1))
            << " % of couples): this file reaches "
            << html_escaped(std::isnan(comparison->gain_share)
                                ? std::string("—")
                                : format_fixed(100.0 * comparison->gain_share, 1) + " %")
            << " of its gain over the benchmark.</li>\n";
    }
    out << "</ul>\n</section>\n";

    // Shares run one way from zero, so they take a sequential scale; a tax rate can fall on either
    // side of zero, which the diverging scale of the second map can show.
    const GridView shares = type_map(
        a, e, "participation-share", "Share of couples whose wife works", "",
        ColourScale::sequential, [](const ParticipationTypeFigures& f) { return f.share; });
    const GridView taxes = type_map(
        a, e, "participation-tax", "Participation tax rate of a working wife",
        "taxes and lost transfers when she starts working, as a share of her earnings",
        ColourScale::diverging, [](const ParticipationTypeFigures& f) { return f.tax_rate; });
    // Each map gets a colour range from its own values alone, so equal colours in the two maps do
    // not mean equal numbers.
    out << "<section id=\"participation-maps\">\n<div class=\"keep\"><h2>Who works, and what "
           "working costs in taxes</h2>\n<p>Rows are the husband's wage, columns the "
           "wife's.</p>\n<div class=\"row cols-2\">\n"
        << render_heatmap(shares, colour_range({&shares}))
        << render_heatmap(taxes, colour_range({&taxes})) << "</div></div>\n</section>\n";

    // Both series are fractions over the same wages and go into one plot, whose range is taken
    // after they have been added; plot_range called earlier would not see them.
    LinePlot plot;
    plot.id = "participation-tax-plot";
    plot.title = "Working wives' participation tax and marginal wedge against the husband's wage";
    plot.note = "means over the working wives who earn of each husband class (mass × share)";
    plot.x_axis = "husband's wage w1";
    plot.y_axis = "rate";
    plot.bound_legend = false;
    plot.spread_colours = true;
    plot.series.push_back(
        class_series(a, e, "participation tax rate", &ClassParticipation::tax_rate));
    plot.series.push_back(class_series(a, e, "marginal wedge", &ClassParticipation::wedge));
    out << "<section id=\"participation-plot\">\n<div class=\"keep\"><h2>Does the tax on a "
           "working wife fall with her husband's income?</h2>\n"
        << render_line_plot(plot, plot_range({&plot})) << "</div>\n</section>\n";
    out << "</body>\n</html>\n";
    return out.str();
}

}  // namespace coupletax
