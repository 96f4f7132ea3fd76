#include "report/view.hpp"

#include <cmath>

#include "report/format.hpp"

namespace coupletax {

namespace {

constexpr const char* ROW_AXIS = "husband's wage class i";
constexpr const char* COLUMN_AXIS = "wife's wage class j";

std::vector<std::string> class_labels() {
    std::vector<std::string> labels;
    for (int k = 1; k <= CLASS_COUNT; ++k) labels.push_back(std::to_string(k));
    return labels;
}

// "1→2" .. "9→10": the step from one class to the next.
std::vector<std::string> step_labels() {
    std::vector<std::string> labels;
    for (int k = 2; k <= CLASS_COUNT; ++k) {
        labels.push_back(std::to_string(k - 1) + "→" + std::to_string(k));
    }
    return labels;
}

// Rows i = first_i..10, columns j = first_j..10 of a type table.
std::vector<std::vector<double>> cells(const GridTable& table, int first_i, int first_j) {
    std::vector<std::vector<double>> rows;
    for (int i = first_i; i <= CLASS_COUNT; ++i) {
        std::vector<double> row;
        for (int j = first_j; j <= CLASS_COUNT; ++j) row.push_back(table[i][j]);
        rows.push_back(std::move(row));
    }
    return rows;
}

GridView type_grid(std::string id, std::string title, std::string note, const GridTable& table,
                   ValueStyle style, ColourScale scale) {
    GridView grid;
    grid.id = std::move(id);
    grid.title = std::move(title);
    grid.note = std::move(note);
    grid.corner = "h\\w";
    grid.row_axis = ROW_AXIS;
    grid.column_axis = COLUMN_AXIS;
    grid.row_labels = class_labels();
    grid.column_labels = class_labels();
    grid.values = cells(table, 1, 1);
    grid.style = style;
    grid.scale = scale;
    return grid;
}

GridView husband_rate_grid(const AllocationAnalysis& a, std::string id) {
    GridView grid =
        type_grid(std::move(id), "Husband's marginal rate ΔT / Δy1 between classes i−1 and i, %",
                  "(—: his earnings change by less than 0.001; wife's class fixed)",
                  a.husband_marginal_rate, ValueStyle::rate, ColourScale::diverging);
    grid.row_axis = "step between husband's classes";
    grid.row_labels = step_labels();
    grid.values = cells(a.husband_marginal_rate, 2, 1);
    return grid;
}

GridView wife_rate_grid(const AllocationAnalysis& a, std::string id) {
    GridView grid =
        type_grid(std::move(id), "Wife's marginal rate ΔT / Δy2 between classes j−1 and j, %",
                  "(—: her earnings change by less than 0.001; husband's class fixed)",
                  a.wife_marginal_rate, ValueStyle::rate, ColourScale::diverging);
    grid.column_axis = "step between wife's classes";
    grid.column_labels = step_labels();
    grid.values = cells(a.wife_marginal_rate, 1, 2);
    return grid;
}

GridView tax_grid(const AllocationAnalysis& a, std::string id) {
    return type_grid(std::move(id), "Tax paid, T = y1 + y2 − c", "(negative: a net transfer)",
                     a.tax, ValueStyle::amount, ColourScale::diverging);
}

GridView average_rate_grid(const AllocationAnalysis& a, std::string id) {
    return type_grid(std::move(id), "Average tax rate T / (y1 + y2), %",
                     "(—: the couple earns nothing)", a.average_rate, ValueStyle::rate,
                     ColourScale::diverging);
}

std::string amount(double value) {
    return std::isnan(value) ? std::string("not defined") : format_fixed(value, 6);
}

std::string change(double value) {
    return std::isnan(value) ? std::string() : format_signed(value, 6);
}

std::string count(int value) { return std::to_string(value); }

std::string count_change(int value) {
    return value == 0 ? std::string("0") : format_signed(value, 0);
}

}  // namespace

std::string format_cell(double value, ValueStyle style) {
    if (style == ValueStyle::rate) {
        const double percent = value * 100.0;
        const double size = std::fabs(percent);
        if (size < 999.95) return format_fixed(percent, 1);
        if (size < 99999.5) return format_fixed(percent, 0);
        return format_general(percent, 1);
    }
    if (!(std::fabs(value) < 1e5)) return format_general(value, 2);
    return format_fixed(value, 3);
}

std::vector<GridView> terminal_grids(const Report& report) {
    const AllocationAnalysis& r = report.result;
    return {tax_grid(r, "tax"), average_rate_grid(r, "average-rate"),
            husband_rate_grid(r, "husband-marginal-rate"), wife_rate_grid(r, "wife-marginal-rate"),
            utility_gain_grid(report)};
}

std::vector<GridView> allocation_grids(const Allocation& allocation, const AllocationAnalysis& a,
                                       std::string_view prefix) {
    const std::string p(prefix);
    return {
        type_grid(p + "consumption", "Consumption c", "", allocation.consumption,
                  ValueStyle::amount, ColourScale::sequential),
        type_grid(p + "husband-hours", "Husband's hours y1 / (0.2 i)", "", a.husband_hours,
                  ValueStyle::hours, ColourScale::sequential),
        type_grid(p + "wife-hours", "Wife's hours y2 / (0.1 j)", "", a.wife_hours,
                  ValueStyle::hours, ColourScale::sequential),
        tax_grid(a, p + "tax"),
        average_rate_grid(a, p + "average-rate"),
        husband_rate_grid(a, p + "husband-marginal-rate"),
        wife_rate_grid(a, p + "wife-marginal-rate"),
    };
}

GridView utility_gain_grid(const Report& report) {
    return type_grid("utility-gain", "Utility gain over the linear benchmark",
                     "(—: the type's bundle is infeasible)", report.utility_gain,
                     ValueStyle::utility, ColourScale::diverging);
}

std::string verdict_line(const AllocationAnalysis& a) {
    const std::size_t n = a.violations.size();
    if (n == 0) return "PASSED, no violations";
    return "FAILED, " + std::to_string(n) + " violation" + (n == 1 ? "" : "s");
}

std::vector<VerificationLine> verification_lines(const AllocationAnalysis& a) {
    const bool balanced = std::fabs(a.budget) <= BUDGET_TOLERANCE;
    return {
        {"Feasibility",
         count(a.feasible_bundles) + " of 100 own bundles feasible",
         {"(consumption at least 0.01, hours from 0 to 0.99)"}},
        {"Incentive conditions",
         count(a.conditions_checked) + " checked, " + count(a.conditions_violated) + " violated, " +
             count(a.conditions_binding) + " binding",
         {"(each type against each neighbour's bundle, both ways;",
          "binding: the two utilities within " + format_general(BINDING_TOLERANCE, 3) +
              " of each other;",
          "largest gain from mimicking a neighbour: " +
              (std::isnan(a.largest_envy) ? std::string("none checked")
                                          : format_general(a.largest_envy, 3)) +
              ")"}},
        {"Budget",
         "earnings − consumption = " + format_fixed(a.budget, 6),
         {std::string(balanced ? "(balanced within ±" : "(outside ±") +
          format_general(BUDGET_TOLERANCE, 3) + ")"}},
    };
}

std::vector<ComparisonRow> comparison_rows(const Report& report) {
    const AllocationAnalysis& r = report.result;
    const AllocationAnalysis& b = report.benchmark->analysis;
    return {
        {"Welfare (sum of utilities)", amount(r.welfare), amount(b.welfare),
         change(report.welfare_gain)},
        {"Budget (earnings − consumption)", amount(r.budget), amount(b.budget),
         change(r.budget - b.budget)},
        {"Total earnings", amount(r.total_earnings), amount(b.total_earnings),
         change(r.total_earnings - b.total_earnings)},
        {"Taxes paid by net taxpayers", amount(r.taxes_paid), amount(b.taxes_paid),
         change(r.taxes_paid - b.taxes_paid)},
        {"Transfers to net recipients", amount(r.transfers_received), amount(b.transfers_received),
         change(r.transfers_received - b.transfers_received)},
        {"Net taxpayers (of 100)", count(r.net_taxpayers), count(b.net_taxpayers),
         count_change(r.net_taxpayers - b.net_taxpayers)},
        {"Violated incentive conditions", count(r.conditions_violated),
         count(b.conditions_violated), count_change(r.conditions_violated - b.conditions_violated)},
        {"Binding incentive conditions", count(r.conditions_binding), count(b.conditions_binding),
         count_change(r.conditions_binding - b.conditions_binding)},
    };
}

std::string benchmark_line(const Report& report) {
    const LinearTax& t = report.benchmark->tax;
    if (!t.found) return "Linear benchmark: no rate pair reached a usable welfare";
    return "Linear benchmark: husband's rate " + format_fixed(t.husband_rate * 100.0, 0) +
           "%, wife's rate " + format_fixed(t.wife_rate * 100.0, 0) + "%, transfer " +
           format_fixed(t.transfer, 6) + " each";
}

std::string welfare_gain_line(const Report& report) {
    if (std::isnan(report.welfare_gain)) {
        return "Welfare gain: not defined, the result has infeasible bundles";
    }
    return "Welfare gain " + format_signed(report.welfare_gain, 6) + ", worth " +
           format_signed(report.consumption_equivalent * 100.0, 2) +
           "% of every couple's benchmark consumption";
}

}  // namespace coupletax
