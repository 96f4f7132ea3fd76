/*
 * Turns an analysed allocation into views ready to be shown: grids of numbers or marks over the
 * couple types, line plots, rows of compared figures and finished sentences. The figures come from
 * AllocationAnalysis and Report; most value grids are laid out by type_grid, and some callers then
 * replace cells, labels or axes before handing the grid on. Classes count from one while grid rows
 * and columns count from zero, and wage vectors keep an unused entry 0. NaN stands for a figure
 * without a value: grids carry it in the cell, texts turn it into words, a dash or a blank.
 * Functions that compare with the benchmark dereference report.benchmark directly, so it must be
 * set before they are called.
 */
#include "report/view.hpp"

#include <cmath>

#include "analysis/format.hpp"
#include "model/household.hpp"
#include "result_file/result_file.hpp"

namespace coupletax {

namespace {

// "0.2 i" for wages in steps, else "w1" (the husband's) or "w2".
std::string wage_term(const AllocationAnalysis& a, bool husband) {
    // wage_step gives 0.0 when the wages follow no even step, so zero is tested as a signal and
    // not as a wage. A step of 0.2 gives "0.2 i" for the husband and "0.2 j" for the wife.
    const double step = wage_step(spouse_wages(a, husband));
    if (step == 0.0) return husband ? "w1" : "w2";
    return format_general(step, 3) + (husband ? " i" : " j");
}

std::string class_axis(const AllocationAnalysis& a, bool husband) {
    return std::string(husband ? "husband's wage class i (wage " : "wife's wage class j (wage ") +
           wage_term(a, husband) + ")";
}

// Numbers the classes from 1 to n, in the order in which cells() lays out full rows or columns.
// With n = 0 the list is empty.
std::vector<std::string> class_labels(int n) {
    std::vector<std::string> labels;
    for (int k = 1; k <= n; ++k) labels.push_back(std::to_string(k));
    return labels;
}

// "1→2" .. "9→10": the step from one class to the next.
std::vector<std::string> step_labels(int n) {
    std::vector<std::string> labels;
    // Class 1 has no class below it, so counting starts at 2 and n classes give n − 1 labels: 9
    // for n = 10. The tax change grids start their cells at class 2 to match.
    for (int k = 2; k <= n; ++k) labels.push_back(std::to_string(k - 1) + "→" + std::to_string(k));
    return labels;
}

// Rows i = first_i..N, columns j = first_j..M of one value per type.
template <typename Value>
std::vector<std::vector<double>> cells(const AllocationAnalysis& a, int first_i, int first_j,
                                       Value value) {
    // Row r of the result holds class first_i + r. Starting at 2 instead of 1 drops the class that
    // has no predecessor, so ten classes give nine rows; the labels set by the caller must then be
    // shortened too.
    std::vector<std::vector<double>> rows;
    for (int i = first_i; i <= a.husband_classes; ++i) {
        std::vector<double> row;
        // The callback gets the type's flat index and not the pair (i, j), so one loop serves both
        // the figures and the separate vectors of tax change rates.
        for (int j = first_j; j <= a.wife_classes; ++j) row.push_back(value(a.index(i, j)));
        rows.push_back(std::move(row));
    }
    return rows;
}

// Lays out a full N by M grid with class numbers as labels. A caller that wants fewer rows or
// columns must replace the labels and the values together, or the two no longer line up.
template <typename Value>
GridView type_grid(std::string id, std::string title, std::string note, const AllocationAnalysis& a,
                   ValueStyle style, ColourScale scale, Value value) {
    GridView grid;
    grid.id = std::move(id);
    grid.title = std::move(title);
    grid.note = std::move(note);
    grid.corner = "h\\w";
    grid.row_axis = class_axis(a, true);
    grid.column_axis = class_axis(a, false);
    grid.row_labels = class_labels(a.husband_classes);
    grid.column_labels = class_labels(a.wife_classes);
    grid.values = cells(a, 1, 1, value);
    grid.style = style;
    grid.scale = scale;
    return grid;
}

// One figure of each type.
template <typename Member>
GridView figure_grid(std::string id, std::string title, std::string note,
                     const AllocationAnalysis& a, ValueStyle style, ColourScale scale,
                     Member member) {
    // The figure is chosen by a pointer to a member of TypeFigures. The lambda may hold its
    // references because cells() calls it to the end before type_grid returns.
    return type_grid(std::move(id), std::move(title), std::move(note), a, style, scale,
                     [&](std::size_t t) { return a.figures[t].*member; });
}

// A spouse's wedge where the spouse works, the bound where not.
GridView wedge_grid(std::string id, std::string title, const AllocationAnalysis& a, bool husband) {
    // The two member pointers pick the spouse once, so everything below is the same code for
    // husband and wife.
    const auto wedge = husband ? &TypeFigures::husband_wedge : &TypeFigures::wife_wedge;
    const auto bound = husband ? &TypeFigures::husband_wedge_bound : &TypeFigures::wife_wedge_bound;
    GridView grid = figure_grid(
        std::move(id), std::move(title),
        std::string("(") + BOUND_MARK + ": does not work; the wedge is at least 1 − c / w)", a,
        ValueStyle::rate, ColourScale::diverging, wedge);
    // The flags need the shape of the values, one row per husband's class and one column per
    // wife's class, before single cells can be marked in the loop.
    grid.bound.assign(grid.values.size(),
                      std::vector<bool>(static_cast<std::size_t>(a.wife_classes), false));
    for (const TypeFigures& f : a.figures) {
        // A bound replaces the wedge only where the wedge itself is NaN. If the bound is NaN as
        // well, the cell stays NaN and unflagged and so shows no value.
        if (std::isnan(f.*wedge) && !std::isnan(f.*bound)) {
            // Classes count from one and the grid from zero: type (2,3) is written to row 1,
            // column 2.
            const auto r = static_cast<std::size_t>(f.husband_class - 1);
            const auto k = static_cast<std::size_t>(f.wife_class - 1);
            grid.values[r][k] = f.*bound;
            grid.bound[r][k] = true;
        }
    }
    return grid;
}

GridView husband_wedge_grid(const AllocationAnalysis& a, std::string id) {
    return wedge_grid(std::move(id), "Husband's marginal tax rate (wedge) 1 − c / (w1 − y1), %", a,
                      true);
}

GridView wife_wedge_grid(const AllocationAnalysis& a, std::string id) {
    return wedge_grid(std::move(id), "Wife's marginal tax rate (wedge) 1 − c / (w2 − y2), %", a,
                      false);
}

GridView husband_tax_change_grid(const AllocationAnalysis& a, std::string id) {
    // The rate stored at type (i, j) belongs to the husband's step from class i − 1 to i with the
    // wife's class j held fixed.
    const auto rate = [&](std::size_t t) { return a.husband_tax_change_rate[t]; };
    GridView grid = type_grid(std::move(id),
                              "Secondary: couple's tax change per unit of the husband's extra "
                              "income, ΔT / Δy1, classes i−1 → i, %",
                              "(not his marginal rate: ΔT includes the tax on the wife's change; "
                              "—: his income changes by less than 0.001)",
                              a, ValueStyle::rate, ColourScale::diverging, rate);
    // type_grid has filled in all N classes, so the row axis, row labels and values are replaced
    // as a set. With ten husband's classes, ten rows become nine; the columns are untouched
    // because the wife's class does not step here.
    grid.row_axis = "step between husband's classes";
    grid.row_labels = step_labels(a.husband_classes);
    grid.values = cells(a, 2, 1, rate);
    return grid;
}

GridView wife_tax_change_grid(const AllocationAnalysis& a, std::string id) {
    // The counterpart for the wife: the rate at (i, j) belongs to her step from class j − 1 to j
    // within one of her husband's classes.
    const auto rate = [&](std::size_t t) { return a.wife_tax_change_rate[t]; };
    GridView grid = type_grid(std::move(id),
                              "Secondary: couple's tax change per unit of the wife's extra "
                              "income, ΔT / Δy2, classes j−1 → j, %",
                              "(not her marginal rate: ΔT includes the tax on the husband's "
                              "change; —: her income changes by less than 0.001)",
                              a, ValueStyle::rate, ColourScale::diverging, rate);
    // Here the columns shrink by one and the rows stay whole, so the column labels and the values
    // change together while the row labels from type_grid remain valid.
    grid.column_axis = "step between wife's classes";
    grid.column_labels = step_labels(a.wife_classes);
    grid.values = cells(a, 1, 2, rate);
    return grid;
}

GridView tax_grid(const AllocationAnalysis& a, std::string id) {
    return figure_grid(std::move(id), "Tax paid, T = y1 + y2 − c", "(negative: a net transfer)", a,
                       ValueStyle::amount, ColourScale::diverging, &TypeFigures::tax);
}

// A couple in which neither spouse works earns nothing, even where a
// solver leaves it incomes of 1e-12 (works(), type_figures.hpp): its rate
// would be a transfer over that residue, -1e11 %.
GridView average_rate_grid(const AllocationAnalysis& a, std::string id) {
    return type_grid(
        std::move(id), "Average tax rate T / (y1 + y2), %", "(—: the couple earns nothing)", a,
        ValueStyle::rate, ColourScale::diverging, [&](std::size_t t) {
            const TypeFigures& f = a.figures[t];
            // One working spouse is enough for the rate to be shown. The NaN given otherwise also
            // matters to allocation_grids, which skips such cells when it counts the couples left
            // out for low earnings.
            return works(f.husband_income, f.husband_wage) || works(f.wife_income, f.wife_wage)
                       ? f.average_rate
                       : std::nan("");
        });
}

std::string amount(double value) {
    return std::isnan(value) ? std::string("not defined") : format_to_fit(value, 6, FIGURE_WIDTH);
}

// An undefined change is left blank instead of repeating "not defined", since the column of the
// figure that caused it already says so through amount().
std::string change(double value) {
    return std::isnan(value) ? std::string() : format_to_fit(value, 6, FIGURE_WIDTH, true);
}

std::string count(int value) { return std::to_string(value); }

// Zero is written without a sign; other changes go through format_signed.
std::string count_change(int value) {
    return value == 0 ? std::string("0") : format_signed(value, 0);
}

std::string correlation(double value) {
    return std::isnan(value) ? std::string("not defined") : format_fixed(value, 3);
}

std::string type_name(int i, int j) {
    return "(" + std::to_string(i) + "," + std::to_string(j) + ")";
}

// A row of one figure: result, benchmark and change, or result, OTHER and
// benchmark.
FigureRow figure_row(const char* label, double result, double other, double benchmark,
                     bool is_count, bool comparing) {
    // Counts arrive as doubles so that one signature serves both kinds of row. A double holds an
    // int exactly, so the cast back loses nothing, but a row flagged as a count must not carry
    // NaN, whose conversion to int is undefined.
    const auto shown = [&](double v) { return is_count ? count(static_cast<int>(v)) : amount(v); };
    // The order of the cells must match comparison_columns: three levels when another result is
    // compared, otherwise two levels and their difference.
    if (comparing) return {label, {shown(result), shown(other), shown(benchmark)}};
    // The parameter other is not used on this path. A count of 12 against a benchmark of 9 gives
    // 12, 9 and a signed change of 3.
    return {label,
            {shown(result), shown(benchmark),
             is_count ? count_change(static_cast<int>(result - benchmark))
                      : change(result - benchmark)}};
}

}  // namespace

// Entry 0 is a filler, so wages[k] is the wage of class k. The husband's wages are read along
// wife's class 1 and the wife's along husband's class 1, which relies on a wage depending on its
// owner's class alone and on the other spouse having at least one class.
std::vector<double> spouse_wages(const AllocationAnalysis& a, bool husband) {
    std::vector<double> wages(1, 0.0);
    const int n = husband ? a.husband_classes : a.wife_classes;
    for (int k = 1; k <= n; ++k) {
        wages.push_back(husband ? a.at(k, 1).husband_wage : a.at(1, k).wife_wage);
    }
    return wages;
}

// Returns the common step of the wages, or 0.0 if there is none. A vector holding only the filler
// entry has no class and also gives 0.0.
double wage_step(const std::vector<double>& wages) {
    if (wages.size() < 2) return 0.0;
    // The wage of class 1 is the candidate step; the loop then asks whether class_wage rebuilds
    // each wage from it.
    const double step = wages[1];
    for (std::size_t k = 1; k < wages.size(); ++k) {
        // The comparison is exact, with no tolerance. A wage that differs from class_wage in its
        // last bit makes the whole list count as uneven, and the texts then fall back to w1 and w2
        // or to a range of wages.
        if (wages[k] != class_wage(static_cast<int>(k), step)) return 0.0;
    }
    return step;
}

// The bits are flags and may be set together, so the letters are joined in a fixed order: lower
// and pooled give "L=". With no flag set the cell gets a dot and is never an empty string.
std::string binding_mark(unsigned bits) {
    std::string mark;
    if ((bits & temptation_bit(Temptation::lower)) != 0) mark += 'L';
    if ((bits & temptation_bit(Temptation::higher)) != 0) mark += 'H';
    if ((bits & temptation_bit(Temptation::mixed)) != 0) mark += 'D';
    if ((bits & POOLED_BIT) != 0) mark += '=';
    return mark.empty() ? std::string("·") : mark;
}

// True only if there are no masses, no planner's weights and an aversion of exactly zero. Any one
// of them makes welfare something other than a plain sum over the types, and comparison_rows
// changes its label accordingly.
bool sum_of_utilities(const Economy& economy) {
    return economy.mass.empty() && economy.planner.weights.empty() &&
           economy.planner.aversion == 0.0;
}

// The ids carry no prefix here. The average rate is the full grid, without the low earnings filter
// of allocation_grids, so a couple with very small earnings keeps its rate.
std::vector<GridView> terminal_grids(const Report& report) {
    const AllocationAnalysis& r = report.result;
    return {tax_grid(r, "tax"),
            average_rate_grid(r, "average-rate"),
            husband_wedge_grid(r, "husband-wedge"),
            wife_wedge_grid(r, "wife-wedge"),
            utility_gain_grid(report),
            husband_tax_change_grid(r, "husband-tax-change"),
            wife_tax_change_grid(r, "wife-tax-change")};
}

// The mean runs over types, each counted once whatever its mass. Two types earning 1 and 3 have a
// mean of 2, and the limit is LOW_EARNINGS_SHARE times that.
double low_earnings_limit(const std::vector<TypeFigures>& figures) {
    double total = 0.0;
    for (const TypeFigures& f : figures) total += f.husband_income + f.wife_income;
    // The division sits in the branch for a non-empty list, so no types give a limit of 0.0 and
    // not NaN.
    return figures.empty() ? 0.0
                           : LOW_EARNINGS_SHARE * (total / static_cast<double>(figures.size()));
}

// The words "a tenth" are fixed text beside a computed limit, so a change of LOW_EARNINGS_SHARE
// needs a change here. A count of 1 takes the singular; 0 reads "0 couples".
std::string low_earnings_note(int left_out, double limit) {
    return "(—: the couple earns nothing, or less than " + format_general(limit, 3) +
           ", a tenth of the mean couple's earnings: " + std::to_string(left_out) +
           (left_out == 1 ? " couple" : " couples") +
           " left out, whose rate is a transfer over almost nothing; the summary and the exports "
           "give it)";
}

// Expects husband_wage with its filler entry 0 and figures stored row by row, wife_classes entries
// for each husband's class. Each husband's wage becomes one series, whose points follow the wife's
// classes.
LinePlot average_rate_plot(const std::vector<TypeFigures>& figures,
                           const std::vector<double>& husband_wage, int wife_classes, double limit,
                           std::string id, const std::string& source) {
    LinePlot plot;
    plot.id = std::move(id);
    plot.title = "Average tax rate against the couple's income, " + source;
    plot.note =
        "(one line per husband's wage, along the wife's classes; couples earning less "
        "than " +
        format_general(limit, 3) + " left out)";
    plot.x_axis = "couple's income y1 + y2";
    plot.y_axis = "average rate T / (y1 + y2), %";
    plot.bound_legend = false;
    const std::size_t m = static_cast<std::size_t>(wife_classes);
    for (std::size_t i = 1; i < husband_wage.size(); ++i) {
        PlotSeries series;
        series.label = "husband's wage " + format_general(husband_wage[i], 3);
        series.end_label = format_general(husband_wage[i], 3);
        // Husband's class i starts at (i − 1) · m: with m = 10, class 2 begins at index 10. The
        // second condition ends the line early if the figures run out, so a short list is not read
        // past its end.
        for (std::size_t j = 0; j < m && (i - 1) * m + j < figures.size(); ++j) {
            const TypeFigures& f = figures[(i - 1) * m + j];
            const double income = f.husband_income + f.wife_income;
            // Points without a rate or with income below the limit are skipped; income equal to
            // the limit stays. The remaining points keep the order of the wife's classes and are
            // not sorted by income.
            if (std::isnan(f.average_rate) || income < limit) continue;
            PlotPoint p;
            p.x = income;
            // The coordinate keeps the rate as a fraction, while the text below multiplies by 100:
            // 0.25 is stored as it is and described as 25 %.
            p.y = f.average_rate;
            p.title = "type (" + std::to_string(f.husband_class) + "," +
                      std::to_string(f.wife_class) + "): income " + format_general(income, 6) +
                      ", tax " + format_general(f.tax, 6) + ", average rate " +
                      format_general(100.0 * f.average_rate, 4) + " %";
            series.points.push_back(std::move(p));
        }
        // The series is added even if all its points were skipped, so the number and order of
        // lines still follow the husband's wages.
        plot.series.push_back(std::move(series));
    }
    return plot;
}

// The prefix goes in front of each grid's id. The average rate is built ahead of the list because
// its cells and its note are adjusted before it can take its place there.
std::vector<GridView> allocation_grids(const AllocationAnalysis& a, std::string_view prefix) {
    const std::string p(prefix);
    // The average rate without the couples that earn next to nothing.
    GridView average = average_rate_grid(a, p + "average-rate");
    // The limit comes from all the couples, including those it then leaves out, so hiding a cell
    // does not shift the limit for the next one.
    const double limit = low_earnings_limit(a.figures);
    int left_out = 0;
    for (const TypeFigures& f : a.figures) {
        // A reference into the grid, so that assigning NaN below changes the view itself; the
        // figures in the analysis keep their rate.
        double& cell = average.values[static_cast<std::size_t>(f.husband_class - 1)]
                                     [static_cast<std::size_t>(f.wife_class - 1)];
        // Cells already NaN are passed over, so left_out counts only rates hidden by this loop and
        // not couples in which nobody works. With a limit of 0.2, earnings of 0.15 are hidden and
        // earnings of 0.2 are kept.
        if (!std::isnan(cell) && f.husband_income + f.wife_income < limit) {
            cell = std::nan("");
            ++left_out;
        }
    }
    // Replaces the note from average_rate_grid, and must follow the loop because the count is
    // final only then.
    average.note = low_earnings_note(left_out, limit);
    return {
        figure_grid(p + "consumption", "Consumption c", "", a, ValueStyle::amount,
                    ColourScale::sequential, &TypeFigures::consumption),
        figure_grid(p + "husband-hours", "Husband's hours y1 / (" + wage_term(a, true) + ")", "", a,
                    ValueStyle::hours, ColourScale::sequential, &TypeFigures::husband_hours),
        figure_grid(p + "wife-hours", "Wife's hours y2 / (" + wage_term(a, false) + ")", "", a,
                    ValueStyle::hours, ColourScale::sequential, &TypeFigures::wife_hours),
        tax_grid(a, p + "tax"),
        std::move(average),
        husband_wedge_grid(a, p + "husband-wedge"),
        wife_wedge_grid(a, p + "wife-wedge"),
        husband_tax_change_grid(a, p + "husband-tax-change"),
        wife_tax_change_grid(a, p + "wife-tax-change"),
    };
}

// Takes the whole report but reads only the result's figures, in which the gain over the benchmark
// is already stored. NaN marks a type whose bundle is infeasible.
GridView utility_gain_grid(const Report& report) {
    return figure_grid("utility-gain", "Utility gain over the linear benchmark",
                       "(—: the type's bundle is infeasible)", report.result, ValueStyle::utility,
                       ColourScale::diverging, &TypeFigures::utility_gain);
}

MarkGridView binding_grid(const AllocationAnalysis& a, std::string id) {
    MarkGridView grid;
    grid.row_axis = class_axis(a, true);
    grid.column_axis = class_axis(a, false);
    grid.id = std::move(id);
    grid.title = "Binding incentive conditions: the neighbour a couple is just indifferent to";
    grid.note =
        "(between different bundles: L, a neighbour with lower wages, both classes ≤ and one "
        "<; H, higher, both ≥ and one >; D, a mixed diagonal, one class up and one down; =: the "
        "type shares its bundle with a neighbour, indifferent by construction; ·: none binds)";
    grid.row_labels = class_labels(a.husband_classes);
    grid.column_labels = class_labels(a.wife_classes);
    // The map is read only if its dimensions match those of the analysis. Otherwise each cell gets
    // bits of 0 and shows a dot, and at() is not called with classes the map does not cover.
    const bool mapped =
        a.binding_map.classes == a.husband_classes && a.binding_map.wife_classes == a.wife_classes;
    for (int i = 1; i <= a.husband_classes; ++i) {
        std::vector<std::string> marks;
        std::vector<unsigned> categories;
        for (int j = 1; j <= a.wife_classes; ++j) {
            const unsigned bits = mapped ? a.binding_map.at(i, j) : 0u;
            marks.push_back(binding_mark(bits));
            // The raw bits are kept beside the text in a table of the same shape, so a cell can be
            // classified without parsing its mark.
            categories.push_back(bits);
        }
        grid.marks.push_back(std::move(marks));
        grid.categories.push_back(std::move(categories));
    }
    // The totals come from the map and not from the marks above. A cell has one flag for each kind
    // however many neighbours of that kind bind, so a total need not equal the number of cells
    // showing its letter.
    grid.legend = {
        "L  a neighbour with lower wages (" + std::to_string(a.binding_map.lower) +
            " binding between different bundles)",
        "H  a neighbour with higher wages (" + std::to_string(a.binding_map.higher) + ")",
        "D  a mixed diagonal neighbour (" + std::to_string(a.binding_map.mixed) + ")",
        "=  shares its bundle with a neighbour (" + std::to_string(a.binding_map.pooled) +
            " pooled pairs, indifferent)"};
    return grid;
}

// The verdict rests only on whether the list of violations is empty; verification_summary reuses
// the wording.
std::string verdict_line(const AllocationAnalysis& a) {
    const std::size_t n = a.violations.size();
    if (n == 0) return "PASSED, no violations";
    return "FAILED, " + std::to_string(n) + " violation" + (n == 1 ? "" : "s");
}

std::vector<VerificationLine> verification_lines(const AllocationAnalysis& a,
                                                 const AnalysisRules& rules) {
    const VerificationRules& v = rules.verification;
    // The scope changes only the wording of the notes. The numbers of conditions checked, violated
    // and binding are taken from the analysis as they stand.
    const bool neighbours = v.scope == IncentiveScope::neighbours;
    // A budget held to a band around the requirement (the result file's
    // rounding), or to the requirement from below (an economy file's).
    const bool band = std::isfinite(v.highest_budget);
    // A finite upper limit means a band, whose half-width is measured upwards from the
    // requirement. Without one only the lower side has a tolerance: a required 1 with a lowest
    // budget of 0.999 gives a margin of 0.001.
    const double margin = band ? v.highest_budget - rules.budget_requirement
                               : rules.budget_requirement - v.lowest_budget;
    // Both ends are inclusive. With an infinite upper limit the second test leaves a finite budget
    // to be judged by the lower one alone; a NaN budget fails both.
    const bool met = a.budget >= v.lowest_budget && a.budget <= v.highest_budget;
    std::string budget_note;
    // The ± wording is used only for a band around exactly zero, where "balanced" makes sense;
    // other requirements are named in the text with their amount.
    if (band && rules.budget_requirement == 0.0) {
        budget_note = std::string(met ? "(balanced within ±" : "(outside ±") +
                      format_general(margin, 3) + ")";
    } else {
        budget_note = std::string(met ? "(raises the required " : "(below the required ") +
                      format_fixed(rules.budget_requirement, 6) + " within " +
                      format_general(margin, 3) + ")";
    }
    // Each entry holds a name, a headline and a list of notes. The notes on the incentive
    // conditions form one bracket spread over four strings, so they must stay together and in this
    // order. A largest envy of NaN is reported as "none checked".
    return {
        {"Feasibility",
         count(a.feasible_bundles) + " of " + count(a.types()) + " own bundles feasible",
         {"(consumption at least " + format_general(MIN_CONSUMPTION, 3) + ", hours from 0 to " +
          format_general(MAX_HOURS, 3) + ")"}},
        {"Incentive conditions",
         count(a.conditions_checked) + " checked, " + count(a.conditions_violated) + " violated, " +
             count(a.conditions_binding) + " binding",
         {"(" + count(a.binding_map.distinct()) + " between different bundles, " +
              count(a.binding_map.pooled) + " pooled pairs;",
          neighbours ? "each type against each neighbour's bundle, both ways;"
                     : "each type against every other type's bundle;",
          "binding: the two utilities within " + format_general(v.binding_tolerance, 3) +
              " of each other;",
          std::string(neighbours ? "largest gain from mimicking a neighbour: "
                                 : "largest gain from mimicking another type: ") +
              (std::isnan(a.largest_envy) ? std::string("none checked")
                                          : format_general(a.largest_envy, 3)) +
              ")"}},
        {"Budget", "earnings − consumption = " + format_fixed(a.budget, 6), {budget_note}},
    };
}

// The headings for the cells built by figure_row and structure_rows; a null pointer means that no
// other file is compared and the last column holds changes. The order here and there must be
// changed together.
std::vector<std::string> comparison_columns(const AllocationComparison* comparison) {
    if (comparison != nullptr) return {"result", "other", "benchmark"};
    return {"result", "benchmark", "change"};
}

std::vector<FigureRow> comparison_rows(const Report& report,
                                       const AllocationComparison* comparison) {
    const AllocationAnalysis& r = report.result;
    const AllocationAnalysis& b = report.benchmark->analysis;
    const bool comparing = comparison != nullptr;
    // Without a comparison o refers to the result itself, which gives the calls below a valid
    // object to read; figure_row then ignores those values.
    const AllocationAnalysis& o = comparing ? comparison->other.result : r;
    std::vector<FigureRow> rows;
    const auto add = [&](const char* label, double rv, double ov, double bv, bool is_count) {
        rows.push_back(figure_row(label, rv, ov, bv, is_count, comparing));
    };
    add(sum_of_utilities(report.allocation) ? "Welfare (sum of utilities)"
                                            : "Welfare (the planner's sum)",
        r.welfare, o.welfare, b.welfare, false);
    // The gain has a row only when two results stand side by side. The benchmark's own gain over
    // itself is zero by definition, hence the literal 0.0.
    if (comparing) {
        add("Welfare gain over the benchmark", report.welfare_gain, comparison->other.welfare_gain,
            0.0, false);
    }
    add("Budget (earnings − consumption)", r.budget, o.budget, b.budget, false);
    add("Total earnings", r.total_earnings, o.total_earnings, b.total_earnings, false);
    add("Taxes paid by net taxpayers", r.taxes_paid, o.taxes_paid, b.taxes_paid, false);
    add("Transfers to net recipients", r.transfers_received, o.transfers_received,
        b.transfers_received, false);
    const std::string taxpayers = "Net taxpayers (of " + count(r.types()) + ")";
    // The true at the end marks a count: the ints widen to double in add and figure_row turns them
    // back, so the cell shows no decimals.
    add(taxpayers.c_str(), r.net_taxpayers, o.net_taxpayers, b.net_taxpayers, true);
    add("Violated incentive conditions", r.conditions_violated, o.conditions_violated,
        b.conditions_violated, true);
    add("Binding, different bundles", r.binding_map.distinct(), o.binding_map.distinct(),
        b.binding_map.distinct(), true);
    add("Binding, pooled pairs", r.binding_map.pooled, o.binding_map.pooled, b.binding_map.pooled,
        true);
    return rows;
}

// Sets out who works, how bundles are shared, what binds and how the wedges move, with the same
// columns as comparison_rows. The benchmark is dereferenced here too.
std::vector<FigureRow> structure_rows(const Report& report,
                                      const AllocationComparison* comparison) {
    const AllocationAnalysis& r = report.result;
    const AllocationAnalysis& b = report.benchmark->analysis;
    const bool comparing = comparison != nullptr;
    const AllocationAnalysis& o = comparing ? comparison->other.result : r;
    std::vector<FigureRow> rows;
    const auto add_count = [&](const char* label, int rv, int ov, int bv) {
        rows.push_back(figure_row(label, rv, ov, bv, true, comparing));
    };
    add_count("Both spouses work", r.participation.both, o.participation.both,
              b.participation.both);
    add_count("Only the husband works", r.participation.husband_only, o.participation.husband_only,
              b.participation.husband_only);
    add_count("Only the wife works", r.participation.wife_only, o.participation.wife_only,
              b.participation.wife_only);
    add_count("Neither works", r.participation.neither, o.participation.neither,
              b.participation.neither);
    add_count("Distinct bundles", r.pooling.distinct_bundles, o.pooling.distinct_bundles,
              b.pooling.distinct_bundles);
    add_count("Types sharing a bundle", r.pooling.pooled_types(), o.pooling.pooled_types(),
              b.pooling.pooled_types());
    add_count("Binding: lower-wage neighbour", r.binding_map.lower, o.binding_map.lower,
              b.binding_map.lower);
    add_count("Binding: higher-wage neighbour", r.binding_map.higher, o.binding_map.higher,
              b.binding_map.higher);
    add_count("Binding: mixed diagonal", r.binding_map.mixed, o.binding_map.mixed,
              b.binding_map.mixed);
    add_count("Pooled pairs (same bundle)", r.binding_map.pooled, o.binding_map.pooled,
              b.binding_map.pooled);
    // Correlations do not go through figure_row because they are written with three decimals and
    // not fitted to a width.
    const auto add_rho = [&](const char* label, double rv, double ov, double bv) {
        if (comparing) {
            rows.push_back({label, {correlation(rv), correlation(ov), correlation(bv)}});
        } else {
            // If either correlation is NaN the difference is NaN too, and the change is left
            // blank. With 0.250 against 0.100 it is 0.150, written with its sign.
            const double d = rv - bv;
            rows.push_back({label,
                            {correlation(rv), correlation(bv),
                             std::isnan(d) ? std::string() : format_signed(d, 3)}});
        }
    };
    // The direction within lines (own class fixed) first, the pooled
    // correlation, which mixes in the own wage, after it.
    const auto lines = [](const SpouseJointness& s) {
        return std::to_string(s.lines_falling) + " / " + std::to_string(s.lines_rising);
    };
    const auto add_lines = [&](const char* label, const SpouseJointness& rs,
                               const SpouseJointness& os, const SpouseJointness& bs) {
        if (comparing) {
            rows.push_back({label, {lines(rs), lines(os), lines(bs)}});
        } else {
            // A pair such as "7 / 3" has no single difference, so the change cell is empty; it is
            // still added so that the row keeps three cells.
            rows.push_back({label, {lines(rs), lines(bs), std::string()}});
        }
    };
    add_lines("Wife's wedge: classes fall/rise", r.jointness.wife, o.jointness.wife,
              b.jointness.wife);
    add_rho("  pooled, with husband's income", r.jointness.wife.rank_correlation,
            o.jointness.wife.rank_correlation, b.jointness.wife.rank_correlation);
    add_lines("Husband's wedge: classes fall/rise", r.jointness.husband, o.jointness.husband,
              b.jointness.husband);
    add_rho("  pooled, with wife's income", r.jointness.husband.rank_correlation,
            o.jointness.husband.rank_correlation, b.jointness.husband.rank_correlation);
    return rows;
}

// The rates are stored as fractions and shown as whole percentages: 0.3 gives "30%". The transfer
// keeps six decimals.
std::string benchmark_line(const Report& report) {
    const LinearBenchmark& t = *report.benchmark;
    return "Linear benchmark: husband's rate " + format_fixed(t.husband_rate * 100.0, 0) +
           "%, wife's rate " + format_fixed(t.wife_rate * 100.0, 0) + "%, transfer " +
           format_fixed(t.transfer, 6) + " each";
}

// The wording depends on where the figures came from. Only those from the solver may be called
// full precision; other sources get the warning about the sixth decimal.
std::string precision_line(const Report& report) {
    if (report.rules.source == FigureSource::solver) {
        return "Every figure is recomputed from the file's numbers, the computed doubles as "
               "written in full precision";
    }
    return "Every figure is recomputed from the file's numbers as written (six decimals); a "
           "tool that prints the same allocation in full precision (coupletax-optimum) can "
           "differ from them in the sixth decimal of welfare";
}

std::vector<std::string> economy_lines(const Economy& economy) {
    const int n = economy.husband_classes();
    const int m = economy.wife_classes();
    // Even wages are described by their step, such as "husband's wage 0.2 i", uneven ones by the
    // wages of the first and last class. Reading wages[1] needs at least one class, entry 0 being
    // the filler.
    const auto wage = [](const std::vector<double>& wages, const char* name, const char* k) {
        const double step = wage_step(wages);
        if (step != 0.0) return std::string(name) + " " + format_general(step, 3) + " " + k;
        return std::string(name) + "s " + format_general(wages[1], 3) + " … " +
               format_general(wages.back(), 3);
    };
    // Equal numbers of classes share one range: n = m = 10 gives 100 couple types and "i, j =
    // 1..10". An empty mass vector means one couple of each type, so no total is computed.
    return {"Economy " + economy.name + ": " + std::to_string(n * m) + " couple types (i, j), " +
                (economy.mass.empty() ? std::string("one couple of each,")
                                      : format_general(economy.total_mass(), 6) + " couples,"),
            wage(economy.husband_wage, "husband's wage", "i") + ", " +
                wage(economy.wife_wage, "wife's wage", "j") + ", " +
                (n == m ? "i, j = 1.." + std::to_string(n)
                        : "i = 1.." + std::to_string(n) + ", j = 1.." + std::to_string(m))};
}

// The consumption equivalent is a fraction and is scaled for the text: 0.012 is worth 1.2 percent.
// A NaN gain ends the function first, so neither number is formatted when undefined.
std::string welfare_gain_line(const Report& report) {
    if (std::isnan(report.welfare_gain)) {
        return "Welfare gain: not defined, the result has infeasible bundles";
    }
    return "Welfare gain " + format_to_fit(report.welfare_gain, 6, FIGURE_WIDTH, true) +
           ", worth " +
           format_to_fit(report.consumption_equivalent * 100.0, 2, FIGURE_WIDTH, true) +
           "% of every couple's benchmark consumption";
}

std::string gain_share_line(const Report& report, std::string_view file_label,
                            const AllocationComparison& comparison) {
    const std::string name = printable_label(file_label);
    const std::string other = printable_label(comparison.label);
    // The share is taken from the comparison and not recomputed here. It is NaN when there is no
    // meaningful ratio, and the sentence then gives the reason; a share of 0.873 reads 87.3%.
    if (std::isnan(comparison.gain_share)) {
        return "Share of the other file's welfare gain reached: not defined (a gain is not "
               "defined or the other file gains nothing over the benchmark)";
    }
    return name + " reaches " + format_to_fit(comparison.gain_share * 100.0, 1, FIGURE_WIDTH) +
           "% of the welfare gain of " + other + " over the benchmark (" +
           format_to_fit(report.welfare_gain, 6, FIGURE_WIDTH, true) + " of " +
           format_to_fit(comparison.other.welfare_gain, 6, FIGURE_WIDTH, true) + ")";
}

// The flag passed to jointness_sentence is true for the wife, the opposite of the husband flags
// used by the grid helpers above.
std::vector<std::string> jointness_sentences(const AllocationAnalysis& a) {
    return {jointness_sentence(a.jointness.wife, true),
            jointness_sentence(a.jointness.husband, false)};
}

// Each StepTable starts with empty columns that are filled in parallel, so position k in fall,
// rise and stay belongs to the same line of the grid.
std::vector<StepTable> jointness_tables(const AllocationAnalysis& a) {
    const auto table = [](const SpouseJointness& s, std::string title, std::string label) {
        StepTable t{std::move(title), std::move(label), {}, {}, {}, {}};
        for (const WedgeSteps& line : s.by_line) {
            t.fall.push_back(line.fall);
            t.rise.push_back(line.rise);
            t.stay.push_back(line.stay);
        }
        // The correlations have a vector of their own and therefore their own loop. A line without
        // a defined correlation gets a dash, which keeps the later entries in place.
        for (const double rho : s.line_correlation) {
            t.correlation.push_back(std::isnan(rho) ? std::string("—") : format_fixed(rho, 1));
        }
        return t;
    };
    // The wife's wedge is followed while her husband's class changes, so each of its lines is one
    // of her own classes; for the husband's wedge it is the other way round.
    return {table(a.jointness.wife,
                  "Steps of the wife's wedge down each column, as her husband's class rises",
                  "wife's class j"),
            table(a.jointness.husband,
                  "Steps of the husband's wedge along each row, as his wife's class rises",
                  "husband's class i")};
}

// Lists the groups of types that share a bundle, wrapped to the given width. If there are none, a
// single sentence says so and the packing below is skipped.
std::vector<std::string> pooling_lines(const AllocationAnalysis& a, std::size_t width) {
    const Pooling& p = a.pooling;
    std::string text = std::to_string(p.distinct_bundles) + " distinct bundles among " +
                       count(a.types()) + " types";
    if (p.shared.empty()) return wrap_words(text + ": no two types share a bundle.", width);
    text += "; " + std::to_string(p.pooled_types()) + " types share " +
            std::to_string(p.shared.size()) + " bundle" + (p.shared.size() == 1 ? "" : "s") +
            " (each group in brackets):";
    // The introduction is wrapped first, and its last line is where the first group may be added.
    // The text is not empty, so there is a line for back() to refer to.
    std::vector<std::string> lines = wrap_words(text, width);
    // The groups are packed whole, so that no group is split over two
    // lines (unless one alone is wider than a line).
    for (std::size_t g = 0; g < p.shared.size(); ++g) {
        std::string group = "[";
        for (std::size_t k = 0; k < p.shared[g].size(); ++k) {
            if (k > 0) group += ' ';
            group += type_name(p.shared[g][k].i, p.shared[g][k].j);
        }
        // The full stop is part of the last group before its width is measured, so it cannot push
        // a line over the limit.
        group += g + 1 == p.shared.size() ? "]." : "]";
        // The 1 is the space between the line and the group. At width 80, a line of 60 columns
        // takes a group of 19 but not one of 20.
        if (display_width(lines.back()) + 1 + display_width(group) <= width) {
            lines.back() += ' ';
            lines.back() += group;
        } else {
            for (const std::string& piece : wrap_words(group, width)) lines.push_back(piece);
        }
    }
    return lines;
}

// Without masses each type is one couple, so the counts may be called couples; with masses they
// count types, whatever the number of couples in each.
std::string gains_sentence(const Report& report) {
    return gains_sentence(report.gains, report.allocation.mass.empty() ? "couples" : "types");
}

// Builds one sentence in which the optional clauses appear only if their count is positive. The
// largest gain and loss and their classes are read only under that condition, as with no gainer or
// loser there is nothing for them to describe.
std::string gains_sentence(const GainDistribution& g, std::string_view who) {
    std::string text = "Against the benchmark " + std::to_string(g.gainers) + " " +
                       std::string(who) + " gain, " + std::to_string(g.losers) + " lose and " +
                       std::to_string(g.unchanged) + " are unchanged (within ±" +
                       format_general(UNCHANGED_UTILITY, 3) + " in utility)";
    if (g.undefined > 0) {
        text += ", " + std::to_string(g.undefined) + " have no utility (infeasible bundle)";
    }
    if (g.gainers > 0) {
        text += "; the largest gain is " + format_to_fit(g.largest_gain, 6, FIGURE_WIDTH, true) +
                " at " + type_name(g.gain_i, g.gain_j);
    }
    if (g.losers > 0) {
        // The loss continues the clause about the gain after a comma. If nobody gains, it opens
        // the clause itself and needs the semicolon and its own verb.
        text += (g.gainers > 0 ? ", the largest loss " : "; the largest loss is ") +
                format_to_fit(g.largest_loss, 6, FIGURE_WIDTH, true) + " at " +
                type_name(g.loss_i, g.loss_j);
    }
    return text + ".";
}

// Takes plain values instead of a comparison object, and returns two lines: the other file's
// verification and welfare, then the share of its gain reached. A NaN share becomes a dash without
// a percent sign.
std::vector<std::string> comparison_findings(std::string_view file_label,
                                             std::string_view other_label, bool other_verified,
                                             double other_welfare, double other_gain,
                                             double gain_share) {
    return {"compared with: " + printable_label(other_label) + ", verification " +
                (other_verified ? "passed" : "FAILED") + ", welfare " +
                format_fixed(other_welfare, 8) + " (gain over the benchmark " +
                format_signed(other_gain, 8) + ")",
            "gain share: " + printable_label(file_label) + " reaches " +
                (std::isnan(gain_share) ? std::string("—")
                                        : format_fixed(100.0 * gain_share, 1) + " %") +
                " of the other file's gain over the benchmark"};
}

std::string file_role(std::string_view file_label) {
    // The title may stand anywhere in the label, so a directory in front of it does no harm. The
    // search for the suffix starts at the title, which keeps an earlier directory name from
    // matching.
    const std::size_t title = file_label.find(RESULT_TITLE_UTF8);
    if (title != std::string_view::npos) {
        constexpr std::string_view OPTIMUM_SUFFIX_UTF8 = "\xe6\x9c\x80\xe9\x81\xa9\xe8\xa7\xa3";
        if (file_label.find(OPTIMUM_SUFFIX_UTF8, title) != std::string_view::npos) {
            return "the exact optimum";
        }
        // Here the rest of the label must be exactly the title and ".txt". A name with anything
        // more after the title falls through and is shown as an ordinary file name.
        if (file_label.substr(title) == std::string(RESULT_TITLE_UTF8) + ".txt") {
            return "the program's result";
        }
    }
    // A caption names the file, not the directory it was read from.
    const std::size_t slash = file_label.find_last_of('/');
    // "out/run.txt" gives "run.txt". A label without a slash is kept whole, and so is one that
    // ends in a slash, since cutting it would leave an empty name.
    const std::string_view name = slash == std::string_view::npos || slash + 1 == file_label.size()
                                      ? file_label
                                      : file_label.substr(slash + 1);
    return printable_label(name);
}

// Expects the filler entry 0 and skips it, so the first label belongs to class 1 and the list is
// as long as the number of classes.
std::vector<std::string> wage_labels(const std::vector<double>& wages) {
    std::vector<std::string> labels;
    for (std::size_t k = 1; k < wages.size(); ++k) {
        // Wages of one decimal as 0.2 .. 2.0, any other to three digits.
        const double tenths = wages[k] * 10.0;
        // The tolerance absorbs binary rounding: a wage computed as 0.30000000000000004 still
        // counts as three tenths and reads "0.3". A wage of 0.25 gives 2.5 tenths, is half a tenth
        // off, and keeps its digits.
        labels.push_back(std::fabs(tenths - std::round(tenths)) < 1e-9
                             ? format_fixed(wages[k], 1)
                             : format_general(wages[k], 3));
    }
    return labels;
}

// Swaps class numbers for wages on a finished grid. Tax change grids are left as they are: one of
// their axes holds steps between classes and has one entry fewer than there are wages. They are
// recognised by their id, so those ids must keep the words "tax-change".
void label_with_wages(GridView& grid, const AllocationAnalysis& a) {
    if (grid.id.find("tax-change") != std::string::npos) return;
    grid.row_labels = wage_labels(spouse_wages(a, true));
    grid.column_labels = wage_labels(spouse_wages(a, false));
    grid.row_axis = "husband's wage w1";
    grid.column_axis = "wife's wage w2";
}

// A binding grid has a row and a column for each class, so wage labels fit and no id has to be
// excluded.
void label_with_wages(MarkGridView& grid, const AllocationAnalysis& a) {
    grid.row_labels = wage_labels(spouse_wages(a, true));
    grid.column_labels = wage_labels(spouse_wages(a, false));
    grid.row_axis = "husband's wage w1";
    grid.column_axis = "wife's wage w2";
}

// Computes a minus b cell by cell. The labels, axes and style are copied from a, so b must cover
// at least the same cells with the same meaning.
GridView difference_grid(const GridView& a, const GridView& b, std::string id, std::string title) {
    GridView d = a;
    d.id = std::move(id);
    d.title = std::move(title);
    d.note = "(no value where either has none or a spouse does not work)";
    // No cell of the difference is a bound, so the copied flags are dropped. The loop therefore
    // asks a and b, not d, which cells were bounds.
    d.bound.clear();
    d.scale = ColourScale::diverging;
    for (std::size_t r = 0; r < d.values.size(); ++r) {
        for (std::size_t k = 0; k < d.values[r].size(); ++k) {
            // A bound is only a limit on the wedge, so subtracting it would give a number that
            // means nothing. NaN in either grid carries through the subtraction by itself.
            d.values[r][k] = a.is_bound(r, k) || b.is_bound(r, k) ? std::nan("")
                                                                  : a.values[r][k] - b.values[r][k];
        }
    }
    return d;
}

// expm1 keeps its accuracy for gains close to zero, where exp(gain) − 1 would lose digits. A gain
// of 0.02 gives about 0.0202, or 2.02 %, and an undefined gain stays NaN.
GridView consumption_equivalent_grid(const Report& report) {
    return type_grid(
        "consumption-equivalent", "Gain over the linear benchmark as a consumption equivalent, %",
        "(the rise of the type's benchmark consumption worth as much: exp(gain) − 1)",
        report.result, ValueStyle::rate, ColourScale::diverging,
        [&](std::size_t t) { return std::expm1(report.result.figures[t].utility_gain); });
}

// The masses come from the allocation while the layout comes from the result, so both must number
// the types in the same order.
GridView mass_grid(const Report& report) {
    return type_grid("mass", "Couples of each type (the population's masses)", "", report.result,
                     ValueStyle::amount, ColourScale::sequential,
                     [&](std::size_t t) { return report.allocation.mass_of(t); });
}

// Gives the numbers of types beside those of the benchmark, then the shares of couples in which
// each spouse works for the result alone. The shares are fractions, so 0.75 reads "75.0 %".
std::string participation_sentence(const Report& report) {
    const Participation& p = report.result.participation;
    const Participation& b = report.benchmark->analysis.participation;
    const auto both = [](int r, int bench) {
        return std::to_string(r) + " (benchmark " + std::to_string(bench) + ")";
    };
    const auto share = [](double s) { return format_fixed(100.0 * s, 1) + " %"; };
    return "Both spouses work in " + both(p.both, b.both) + " of the " +
           count(report.result.types()) + " types, only the husband in " +
           both(p.husband_only, b.husband_only) + ", only the wife in " +
           both(p.wife_only, b.wife_only) + ", neither in " + both(p.neither, b.neither) +
           "; wives work in " + share(report.result.wives_working) +
           " of couples and husbands in " + share(report.result.husbands_working);
}

// Puts the main numbers of verification_lines into one sentence led by the verdict. The tolerances
// and the largest gain from mimicking are left to the longer form.
std::string verification_summary(const AllocationAnalysis& a) {
    return "Verification " + verdict_line(a) + ": " + count(a.feasible_bundles) + " of " +
           count(a.types()) + " bundles feasible, " + count(a.conditions_checked) +
           " incentive conditions (" + count(a.conditions_violated) + " violated; binding " +
           count(a.binding_map.distinct()) + " between different bundles and " +
           count(a.binding_map.pooled) + " pooled pairs), budget " + format_fixed(a.budget, 6);
}

// Returns an empty string for a label without the title, so a caller can tell that there is no
// reading to add.
std::string file_name_in_latin(std::string_view file_label) {
    if (file_label.find(RESULT_TITLE_UTF8) == std::string_view::npos) return "";
    // "最適解" (saitekikai, the optimal solution): the exact optimum's file.
    constexpr std::string_view OPTIMUM_SUFFIX_UTF8 = "\xe6\x9c\x80\xe9\x81\xa9\xe8\xa7\xa3";
    // The title is known to be present from the test above, so find cannot fail here. Looking for
    // the suffix only after the end of the title ignores the same characters in a directory name
    // before it.
    const std::size_t title_end = file_label.find(RESULT_TITLE_UTF8) + RESULT_TITLE_UTF8.size();
    if (file_label.find(OPTIMUM_SUFFIX_UTF8, title_end) != std::string_view::npos) {
        return "fūfu no saiteki shotokuzei, saitekikai: optimal income tax of married couples, "
               "the exact optimum";
    }
    return "fūfu no saiteki shotokuzei: optimal income tax of married couples";
}

}  // namespace coupletax
