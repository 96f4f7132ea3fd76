// The report on a result file: does the allocation hold up (feasible,
// budget-balanced, free of incentives to mimic a neighbouring type), and
// what tax system does it imply.  The same figures are worked out for the
// linear benchmark, the program's first stage, recomputed here with the
// program's own search, so that the two can be compared side by side.
//
// Everything is recomputed with the program's wage tables and household
// model; nothing in the result file is taken on trust beyond its numbers.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/binding_map.hpp"
#include "analysis/file_rules.hpp"
#include "analysis/jointness.hpp"
#include "analysis/participation.hpp"
#include "analysis/pooling.hpp"
#include "analysis/type_figures.hpp"
#include "analysis/verification.hpp"
#include "model/builtin_economy.hpp"
#include "model/linear_tax.hpp"
#include "report/gains.hpp"

namespace coupletax {

// The couple's tax change per unit of one spouse's extra earnings between
// adjacent types is a ratio of two differences of rounded numbers.  Over an
// earnings change below this its rounding error would exceed a third of a
// percentage point, and where the spouse's earnings do not change at all
// there is no ratio to speak of: such steps are left out.
inline constexpr double MIN_EARNINGS_CHANGE = 1e-3;

// Shows at most this many violations in the summary and the HTML page.
inline constexpr std::size_t VIOLATIONS_SHOWN = 10;

// Every figure of one allocation.  Undefined entries (a rate without
// earnings to divide by) are NaN.
struct AllocationAnalysis {
    GridTable husband_hours{};
    GridTable wife_hours{};
    GridTable utility{};       // INFEASIBLE where the type's own bundle is infeasible
    GridTable tax{};           // husband's earnings + wife's earnings - consumption
    GridTable average_rate{};  // tax / (husband's + wife's earnings)
    // The marginal tax rates: each spouse's wedge 1 - c / (w - y), NaN for
    // a spouse who does not work; for such a spouse the bound 1 - c / w
    // that the wedge is at least (NaN for a spouse who works).
    GridTable husband_wedge{};
    GridTable wife_wedge{};
    GridTable husband_wedge_bound{};
    GridTable wife_wedge_bound{};
    // The secondary figure: husband_tax_change_rate[i][j], i = 2..10, is
    // the change of the couple's tax from type (i-1, j) to (i, j) over the
    // change of the husband's earnings; [1][j] is NaN.  It includes the tax
    // on whatever the wife's earnings do along the step, so it is not his
    // marginal rate.  wife_tax_change_rate[i][j], j = 2..10, likewise along
    // the wife's classes.
    GridTable husband_tax_change_rate{};
    GridTable wife_tax_change_rate{};

    std::vector<TypeFigures> figures;  // per type, husband class outer, no benchmark
    Jointness jointness;
    Participation participation;
    Pooling pooling;
    BindingMap binding_map;

    int feasible_bundles = 0;
    double welfare = 0.0;  // sum of utilities; NaN if any bundle is infeasible
    double budget = 0.0;   // total earnings minus total consumption
    double total_earnings = 0.0;
    double taxes_paid = 0.0;          // sum of the positive taxes
    double transfers_received = 0.0;  // minus the sum of the negative taxes
    int net_taxpayers = 0;

    int conditions_checked = 0;  // (type, neighbour) pairs with a feasible own bundle
    int conditions_violated = 0;
    int conditions_binding = 0;
    double largest_envy = 0.0;  // max over conditions of U(neighbour's) - U(own)

    std::vector<Violation> violations;  // in grid order, feasibility first
    bool verified() const { return violations.empty(); }
};

AllocationAnalysis analyse_allocation(const WageTables& wages, const Allocation& allocation);

// The program's first stage, recomputed: the built-in economy's linear
// benchmark through the model, which is the program's to the bit.
struct Benchmark {
    LinearTax tax{};
    Allocation allocation{};
    AllocationAnalysis analysis;
};

Benchmark compute_benchmark(const WageTables& wages);

struct Report {
    Allocation allocation{};
    AllocationAnalysis result;
    const Benchmark* benchmark = nullptr;
    // Welfare of the result minus that of the benchmark, and the same as a
    // uniform consumption increase: with log utility, raising every
    // couple's benchmark consumption by the share g adds 100 ln(1 + g) to
    // the sum of utilities, so g = exp(gain / 100) - 1.
    double welfare_gain = 0.0;
    double consumption_equivalent = 0.0;
    GridTable utility_gain{};  // per type, result minus benchmark
    // Per type with the benchmark's utility beside (the exports' rows),
    // and who gains and loses.
    std::vector<TypeFigures> figures;
    GainDistribution gains;
};

Report make_report(const WageTables& wages, const Allocation& allocation,
                   const Benchmark& benchmark);

// A second result file to hold the first against, typically an exact or
// better optimum: its own report, its name, and the share of its welfare
// gain over the benchmark that the first file reaches.
struct Comparison {
    Report other;
    std::string label;
    // gain of the first file / gain of OTHER; NaN when either gain is not
    // defined or OTHER gains nothing.
    double gain_share = 0.0;
};

Comparison compare_reports(const Report& report, Report other, std::string label);

// The terminal summary (UTF-8, laid out for 80 columns).
std::string render_text(const Report& report, std::string_view file_label,
                        const Comparison* comparison = nullptr);

// A single self-contained HTML page: inline CSS and SVG, no scripts, no
// external resources.
std::string render_html(const Report& report, std::string_view file_label,
                        const Comparison* comparison = nullptr);

// The JSON export: one object with the verdict, the summary figures and one
// object per type (the CSV export's columns as keys, null where a figure is
// undefined); with a comparison also "compare", the other file's summary
// figures and the share of its gain that this file reaches.
std::string render_json(const Report& report, std::string_view file_label,
                        const Comparison* comparison = nullptr);

// Exit statuses of the report tool.
inline constexpr int REPORT_VERIFIED = 0;
inline constexpr int REPORT_FAILED_VERIFICATION = 1;
inline constexpr int REPORT_UNUSABLE_INPUT = 2;

// The whole tool: arguments without the program name.  A file named "-" is
// read from `in`.  The summary goes to `out`, messages to `err`; nothing
// reaches `out` unless the report is complete, and a summary that `out`
// does not take in full is an error (status 2, one line on `err`).
int run_report(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out,
               std::ostream& err);
// The same with standard input as `in`.
int run_report(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace coupletax
