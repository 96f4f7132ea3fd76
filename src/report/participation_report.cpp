/*
 * Reads the CSV of an allocation with a participation margin, recomputes its figures and writes
 * them as text, CSV and JSON. read_participation_csv accepts a file only if it matches the given
 * economy type by type; analyse_participation then works from the bundles and uses the file's
 * stated shares only to check them. The working and the non-working bundles are verified as two
 * separate grids, while the budget joins them through the shares. The writers take the analysis
 * together with the grid it came from, and an optional comparison of two analyses.
 */
#include "report/participation_report.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

#include "analysis/file_rules.hpp"
#include "analysis/format.hpp"
#include "analysis/text_lines.hpp"
#include "analysis/type_figures.hpp"
#include "model/revenue_requirement.hpp"
#include "model/type_grid.hpp"
#include "report/json_text.hpp"
#include "report/report.hpp"
#include "report/view.hpp"

namespace coupletax {

namespace {

// The optimum's header (optimum/participation_run.cpp), column by column.
constexpr std::string_view HEADER =
    "husband_class,wife_class,husband_wage,wife_wage,mass,working_share,"
    "working_consumption,working_husband_income,working_wife_income,"
    "idle_consumption,idle_husband_income,participation_tax_rate,"
    "benchmark_working_share,benchmark_participation_tax_rate,participation_elasticity,"
    "working_wife_wedge";
// Must equal the number of names in HEADER. read_row takes only the first eleven columns, up to
// the non-working bundle; the five after them are counted but not read, since the analysis
// computes those figures anew.
constexpr std::size_t COLUMNS = 16;

// Keeps empty fields, so "a,,b" gives three fields and an empty line gives one; a missing value
// thus fails in parse instead of shifting its neighbours. The fields are views into line and are
// valid only as long as its text.
std::vector<std::string_view> split(std::string_view line, char separator) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = line.find(separator, start);
        fields.push_back(line.substr(start, at - start));
        // On the last field at is npos and the length at - start is far too large, but substr cuts
        // it at the end of the line.
        if (at == std::string_view::npos) return fields;
        start = at + 1;
    }
}

// Succeeds only if the number fills the whole text: "1.5x", " 1" and an empty field all fail.
// from_chars ignores the locale but reads "nan" and "inf" as doubles, so callers that need a
// finite value must test for it.
template <class T>
bool parse(std::string_view text, T& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size();
}

// The format must take exactly one double, as the compiler cannot check it here. Text beyond 63
// characters is cut off by the size given to snprintf.
std::string printf_text(const char* format, double v) {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// "# economy <name> hash <hash> participation <law> mean <m> scale <s>":
// the name may hold spaces, so the eight words after it are taken from the
// end.
struct FirstLine {
    bool ok = false;
    std::string name;
    std::string hash;
    std::string law;
    double mean = 0.0;
    double scale = 0.0;
};

// Returns ok = false at the first thing that does not fit, and callers must test it before using
// the other fields, as mean may already have been filled.
FirstLine first_line_of(std::string_view line) {
    FirstLine f;
    constexpr std::string_view PREFIX = "# economy ";
    if (line.substr(0, PREFIX.size()) != PREFIX) return f;
    std::string_view rest = line.substr(PREFIX.size());
    std::string_view words[8];
    // Words are peeled off from the right. In "two types hash ab12 participation LAW mean 1 scale
    // 2" the eight words run from "hash" to "2", and "two types" remains as the name. An empty
    // hash leaves two spaces in a row and comes out as an empty word, so the count still holds.
    for (int k = 7; k >= 0; --k) {
        const std::size_t space = rest.rfind(' ');
        if (space == std::string_view::npos) return f;
        words[k] = rest.substr(space + 1);
        rest = rest.substr(0, space);
    }
    if (words[0] != "hash" || words[2] != "participation" || words[4] != "mean" ||
        words[6] != "scale" || !parse(words[5], f.mean) || !parse(words[7], f.scale)) {
        return f;
    }
    f.name = std::string(rest);
    f.hash = std::string(words[1]);
    f.law = std::string(words[3]);
    f.ok = true;
    return f;
}

// An economy with an empty hash is called "built in", so an error message does not show empty
// brackets.
std::string economy_text(std::string_view name, std::string_view hash) {
    std::string text;
    text.append(1, '"').append(name).append("\" (");
    text.append(hash.empty() ? std::string_view("built in") : hash).append(1, ')');
    return text;
}

// Compares exactly, without a tolerance: the rows of one husband class must repeat the same
// numbers, and equal text is read as equal doubles.
bool same_bundle(const Bundle& a, const Bundle& b) {
    return a.consumption == b.consumption && a.husband_income == b.husband_income &&
           a.wife_income == b.wife_income;
}

// The verifier's grid of one group of bundles: the working bundles on the
// types' own grid; the non-working bundles on a grid of the husband classes
// alone (a wife who does not work has no wage in her couple's valuation;
// 1.0 stands for it).  Masses and weights do not enter the conditions.
TypeGrid group_grid(const Economy& economy, const std::vector<Bundle>& bundles, bool idle) {
    // Works on a copy, as the changes below would otherwise spoil the economy that the analysis
    // still uses. Without wife_cost the grid is one without a participation margin.
    Economy e = economy;
    e.wife_cost.reset();
    if (idle) {
        // Slot 0 is the unused place before class 1, so this is a single wife class with wage 1.0.
        // The masses and weights belong to the full grid and are cleared because the number of
        // types changes: 10 husband and 5 wife classes shrink from 50 types to 10, one for each
        // non-working bundle.
        e.wife_wage = {0.0, 1.0};
        e.mass.clear();
        e.planner.weights.clear();
    }
    TypeGrid grid(std::move(e));
    grid.bundles = bundles;
    return grid;
}

// Minus infinity as the required revenue is a bar that a finite budget cannot miss, so a group's
// verdict rests on its other conditions; analyse_participation tests the real budget itself.
Verification verify_group(const Economy& economy, const std::vector<Bundle>& bundles, bool idle) {
    // The budget is the shares' (participation_budget), not either group's.
    return verify_allocation(group_grid(economy, bundles, idle),
                             economy_file_rules(economy, -std::numeric_limits<double>::infinity()));
}

std::string type_text(int i, int j) {
    std::string text(1, '(');
    text.append(std::to_string(i)).append(1, ',').append(std::to_string(j)).append(1, ')');
    return text;
}

// Row (i, j) into the file's grid (its economy set, its non-working bundles
// sized); "" or the problem.
std::string read_row(std::string_view line, int i, int j, ParticipationCsv& file) {
    const Economy& economy = file.allocation.economy;
    const std::string type = type_text(i, j);
    const std::vector<std::string_view> f = split(line, ',');
    if (f.size() != COLUMNS) return "a row of another length than the header";
    int fi = 0;
    int fj = 0;
    // Rows must come in order, the wife's class running fastest: with three wife classes, (1,3) is
    // followed by (2,1). A missing, repeated or swapped row is thus caught at the first place
    // where it shows.
    if (!parse(f[0], fi) || !parse(f[1], fj) || fi != i || fj != j) return "expected type " + type;
    double v[9] = {};  // the wages, the mass, the share, the two bundles
    // v[k] is column 2 + k, so v[3] is the stated share in column 5 and v[8] the husband's income
    // in column 10. The test for finite values stops "nan" and "inf", which parse accepts.
    for (std::size_t k = 0; k < 9; ++k) {
        if (!parse(f[2 + k], v[k]) || !std::isfinite(v[k])) return "not a number in the row";
    }
    // Equality is exact on purpose of the match: a wage written with enough digits is read back as
    // the same double, while 0.3333 for a wage of one third is refused.
    if (v[0] != economy.husband_wage[static_cast<std::size_t>(i)] ||
        v[1] != economy.wife_wage[static_cast<std::size_t>(j)]) {
        return "the wages of type " + type + " are not the economy's";
    }
    if (v[2] != economy.mass_of(economy.index(i, j))) {
        return "the mass of type " + type + " is not the economy's";
    }
    // Shares and working bundles are appended together, row by row, so entry t of both belongs to
    // the same type. A later failure in this row leaves them in the file, which is why only ok
    // says whether the contents may be used.
    file.stated_share.push_back(v[3]);
    file.allocation.working.push_back({v[4], v[5], v[6]});
    // The file has no column for the wife's income in this bundle; it is zero because she does not
    // work.
    const Bundle idle{v[7], v[8], 0.0};
    Bundle& slot = file.allocation.idle[static_cast<std::size_t>(i - 1)];
    // The first wife class sets the bundle of the husband's class and the later ones must repeat
    // it, since only one is stored per class. Changing the order of the rows would break this.
    if (j == 1) {
        slot = idle;
    } else if (!same_bundle(slot, idle)) {
        return "the non-working bundle of type " + type +
               " is not its husband class's (one per class)";
    }
    return "";
}

}  // namespace

// Checks from the outside in: first line, cost of working, header, rows, then the end of the file.
// The first problem ends the reading and is returned in error with ok still false, perhaps with
// part of the allocation filled. The economy must have a wife_cost.
ParticipationCsv read_participation_csv(std::string_view text, std::string_view label,
                                        const Economy& economy) {
    ParticipationCsv file;
    TextLines lines(text);
    // Captures by reference, so the message carries the reader's line number at the moment of
    // failure, in the form label:number: problem.
    const auto fail = [&](const std::string& problem) {
        file.error = std::string(label) + ":" + std::to_string(lines.number) + ": " + problem;
        return file;
    };
    std::string_view line;
    if (!lines.next(line)) return fail("empty, not an allocation file");
    const FirstLine head = first_line_of(line);
    if (!head.ok) {
        return fail(
            "the first line must be # economy <name> hash <hash> participation <law> mean <m> "
            "scale <s>");
    }
    if (head.name != economy.name || head.hash != economy.hash) {
        return fail("an allocation of economy " + economy_text(head.name, head.hash) + ", not of " +
                    economy_text(economy.name, economy.hash));
    }
    const CostDistribution& cost = *economy.wife_cost;
    // The mean and scale are compared exactly with the economy's, so a header that rounds them is
    // refused even when name and hash agree.
    if (head.law != cost_law_name(cost.law) || head.mean != cost.mean || head.scale != cost.scale) {
        return fail("the wife's cost of working is not the economy's");
    }
    if (!lines.next(line)) return fail("no header line");
    // The whole line must match, because read_row finds its values by position and would not
    // notice exchanged columns.
    if (line != HEADER) return fail("not the header of the optimum's participation figures");
    ParticipationGrid& g = file.allocation;
    g.economy = economy;
    const int n = economy.husband_classes();
    const int m = economy.wife_classes();
    // The non-working bundles need their full size before the first row, as read_row writes into
    // slot i - 1; the working bundles grow by one per row instead.
    g.idle.assign(static_cast<std::size_t>(n), Bundle{0.0, 0.0, 0.0});
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= m; ++j) {
            if (!lines.next(line)) return fail("ends before type " + type_text(i, j));
            if (std::string problem = read_row(line, i, j, file); !problem.empty()) {
                return fail(problem);
            }
        }
    }
    // After the last type, blank lines and lines starting with # may follow; anything else is
    // taken for a surplus row.
    while (lines.next(line)) {
        if (!line.empty() && line.front() != '#')
            return fail("more rows than the economy has types");
    }
    file.ok = true;
    return file;
}

// Expects a file whose ok is true, since it indexes stated_share by the same t as the working
// bundles. The benchmark is computed first because its allocation supplies the comparison figures
// of each type.
ParticipationAnalysis analyse_participation(const ParticipationCsv& file) {
    ParticipationAnalysis a;
    const ParticipationGrid& g = file.allocation;
    const Economy& e = g.economy;
    a.benchmark = linear_participation_benchmark(e);
    a.required = required_revenue(e);
    a.budget = participation_budget(g);
    // Written as a negation so that a NaN budget, for which the comparison is false, counts as
    // short.
    a.budget_short = !(a.budget >= a.required - ECONOMY_FILE_TOLERANCE);
    a.working = verify_group(e, g.working, false);
    a.idle = verify_group(e, g.idle, true);
    a.welfare = participation_welfare(g);
    a.wives_working = working_share_overall(g);
    a.benchmark_wives_working = working_share_overall(a.benchmark.allocation);
    a.classes = participation_by_class(g);
    for (std::size_t t = 0; t < g.working.size(); ++t) {
        const int i = static_cast<int>(g.husband_slot(t)) + 1;
        const int j = static_cast<int>(g.wife_slot(t)) + 1;
        const double share = working_share(g, t);
        // The rates of a wife who earns nothing, to the solver's tolerance,
        // are residues over residues: undefined, as in the class means.
        const bool earns = g.working[t].wife_income >= EARNING_FLOOR;
        // The benchmark has its own test, as a wife may earn there and not in this allocation, or
        // the reverse; each rate is undefined only where its own income is below the floor.
        const bool benchmark_earns = a.benchmark.allocation.working[t].wife_income >= EARNING_FLOOR;
        // The values fill the struct by position, so their order must follow that of its members;
        // exchanging two doubles would compile and mislabel the figures in the outputs.
        a.types.push_back(
            {i, j, share, earns ? participation_tax_rate(g, t) : std::nan(""),
             earns ? working_wife_wedge(g, t) : std::nan(""), participation_elasticity(g, t),
             working_share(a.benchmark.allocation, t),
             benchmark_earns ? participation_tax_rate(a.benchmark.allocation, t) : std::nan("")});
        // The negation also catches a NaN share. The mismatch is only recorded: the figures keep
        // the share worked out from the bundles, not the stated one.
        if (!(std::fabs(share - file.stated_share[t]) <= STATED_SHARE_TOLERANCE)) {
            a.share_mismatches.push_back("type (" + std::to_string(i) + "," + std::to_string(j) +
                                         "): the file's working share " +
                                         format_general(file.stated_share[t], 10) +
                                         " is not its bundles' " + format_general(share, 10));
        }
    }
    return a;
}

namespace {

std::string group_line(const char* what, const Verification& v) {
    return std::string(what) + ": " + std::to_string(v.feasible_bundles) + " feasible, " +
           std::to_string(v.conditions_checked) + " conditions, " +
           std::to_string(v.conditions_violated) + " violated, " +
           std::to_string(v.conditions_binding) + " binding";
}

}  // namespace

// Both analyses should be of the same economy, so that the two gains are measured from one
// benchmark; this is not checked here.
ParticipationComparison compare_participation(const ParticipationAnalysis& first,
                                              ParticipationAnalysis other, std::string label) {
    ParticipationComparison c;
    // Taken before other is moved into the result, so that it is read while still whole.
    const double gain = welfare_gain(other);
    // Gains of 0.02 and 0.05 give a share of 0.4; a zero gain gives NaN, which the outputs must
    // handle as undefined.
    c.gain_share = gain != 0.0 ? welfare_gain(first) / gain : std::nan("");
    c.other = std::move(other);
    c.label = std::move(label);
    return c;
}

// Writes the same findings as the page, as lines of text. Both a and g are needed: the wages,
// names and cost law come from the economy in g, and the economy must have a wife_cost.
std::string render_participation_report(const ParticipationAnalysis& a, const ParticipationGrid& g,
                                        const std::string& file_label,
                                        const ParticipationComparison* comparison) {
    std::ostringstream out;
    const Economy& e = g.economy;
    out << "economy: " << e.name << " (" << e.hash << "), " << e.husband_classes() << " x "
        << e.wife_classes() << " couple types, " << format_general(e.total_mass(), 6)
        << " couples, with a participation margin\n";
    out << "file: " << printable_label(file_label) << '\n';
    out << "participation margin: wife's cost of working " << cost_law_name(e.wife_cost->law)
        << ", mean " << printf_text("%g", e.wife_cost->mean) << ", scale "
        << printf_text("%g", e.wife_cost->scale) << '\n';
    out << "verification: " << (a.verified() ? "passed" : "FAILED") << " ("
        << group_line("working bundles", a.working) << "; "
        << group_line("non-working bundles", a.idle) << ")\n";
    // The budget first, then the conditions of each group, then the file's
    // shares: at most VIOLATIONS_SHOWN lines.
    std::vector<std::string> problems;
    if (a.budget_short) {
        problems.push_back("the budget with the shares, " + format_general(a.budget, 10) +
                           ", is short of the requirement " + format_general(a.required, 10));
    }
    for (const Violation& x : a.working.violations) problems.push_back("working: " + x.description);
    for (const Violation& x : a.idle.violations)
        problems.push_back("non-working: " + x.description);
    problems.insert(problems.end(), a.share_mismatches.begin(), a.share_mismatches.end());
    for (std::size_t k = 0; k < problems.size() && k < VIOLATIONS_SHOWN; ++k) {
        out << "  " << problems[k] << '\n';
    }
    // Counts the collected lines that were not printed: three more than VIOLATIONS_SHOWN end in
    // "and 3 more". Without it a cut list would look complete.
    if (problems.size() > VIOLATIONS_SHOWN) {
        out << "  and " << problems.size() - VIOLATIONS_SHOWN << " more\n";
    }
    out << "budget: " << format_general(a.budget, 10) << " with the shares (requirement "
        << format_general(a.required, 10) << ")\n";
    out << "welfare: " << printf_text("%.10f", a.welfare) << " (linear benchmark "
        << printf_text("%.10f", a.benchmark.welfare) << ", rates "
        << printf_text("%.2f", a.benchmark.husband_rate) << " / "
        << printf_text("%.2f", a.benchmark.wife_rate) << ", transfer "
        << printf_text("%.6f", a.benchmark.transfer) << ")\n";
    out << "wives work in " << printf_text("%.1f", 100.0 * a.wives_working)
        << " % of couples (benchmark " << printf_text("%.1f", 100.0 * a.benchmark_wives_working)
        << " %)\n";
    out << "by husband class: class, husband wage, wives working %, mean participation tax rate "
           "and marginal wedge of working wives who earn, %\n";
    // Class i + 1 has its wage in slot i + 1, as slot 0 of the wages is not a class. The means are
    // fractions turned into percent, so 0.314 prints as 31.4, and an undefined mean prints as the
    // C library writes NaN.
    for (std::size_t i = 0; i < a.classes.size(); ++i) {
        out << "  " << i + 1 << "  " << printf_text("%.4f", e.husband_wage[i + 1]) << "  "
            << printf_text("%5.1f", 100.0 * a.classes[i].share) << "  "
            << printf_text("%6.1f", 100.0 * a.classes[i].tax_rate) << "  "
            << printf_text("%6.1f", 100.0 * a.classes[i].wedge) << '\n';
    }
    if (comparison != nullptr) {
        const ParticipationAnalysis& o = comparison->other;
        for (const std::string& line :
             comparison_findings(file_label, comparison->label, o.verified(), o.welfare,
                                 welfare_gain(o), comparison->gain_share)) {
            out << line << '\n';
        }
    }
    return out.str();
}

// One row per type at round-trip precision, so reading a number back gives the same double. The
// layout is not HEADER's and has no economy line, so read_participation_csv refuses this file as
// input.
std::string participation_figures_csv(const ParticipationAnalysis& a, const ParticipationGrid& g) {
    std::ostringstream out;
    out << "husband_class,wife_class,husband_wage,wife_wage,mass,working_share,"
           "participation_tax_rate,working_wife_wedge,participation_elasticity,"
           "benchmark_working_share,benchmark_participation_tax_rate\n";
    const Economy& e = g.economy;
    // The position t serves both a.types and the masses, while the wages are looked up by the
    // classes stored in the figures, which count from 1.
    for (std::size_t t = 0; t < a.types.size(); ++t) {
        const ParticipationTypeFigures& f = a.types[t];
        out << f.husband_class << ',' << f.wife_class << ','
            << round_trip_text(e.husband_wage[static_cast<std::size_t>(f.husband_class)]) << ','
            << round_trip_text(e.wife_wage[static_cast<std::size_t>(f.wife_class)]) << ','
            << round_trip_text(e.mass_of(t)) << ',' << round_trip_text(f.share) << ','
            << round_trip_text(f.tax_rate) << ',' << round_trip_text(f.wedge) << ','
            << round_trip_text(f.elasticity) << ',' << round_trip_text(f.benchmark_share) << ','
            << round_trip_text(f.benchmark_tax_rate) << '\n';
    }
    return out.str();
}

// Builds the JSON by hand, so commas and brackets must be kept in balance when a key is added.
// Strings go through json_text and real numbers through json_figure; shares and rates stay
// fractions, 0.25 and not 25 as in the text report.
std::string render_participation_json(const ParticipationAnalysis& a, const ParticipationGrid& g,
                                      std::string_view file_label,
                                      const ParticipationComparison* comparison) {
    const Economy& e = g.economy;
    std::ostringstream out;
    out << "{\n  \"file\": " << json_text(file_label) << ",\n";
    out << "  \"economy\": {\"name\": " << json_text(e.name) << ", \"hash\": " << json_text(e.hash)
        << ", \"husband_classes\": " << e.husband_classes()
        << ", \"wife_classes\": " << e.wife_classes()
        << ", \"wife_cost_law\": " << json_text(cost_law_name(e.wife_cost->law))
        << ", \"wife_cost_mean\": " << json_figure(e.wife_cost->mean)
        << ", \"wife_cost_scale\": " << json_figure(e.wife_cost->scale)
        << ", \"required_revenue\": " << json_figure(a.required) << "},\n";
    out << "  \"verified\": " << (a.verified() ? "true" : "false") << ",\n";
    out << "  \"budget\": " << json_figure(a.budget) << ",\n";
    out << "  \"welfare\": " << json_figure(a.welfare) << ",\n";
    out << "  \"benchmark\": {\"husband_rate\": " << json_figure(a.benchmark.husband_rate)
        << ", \"wife_rate\": " << json_figure(a.benchmark.wife_rate)
        << ", \"transfer\": " << json_figure(a.benchmark.transfer)
        << ", \"welfare\": " << json_figure(a.benchmark.welfare)
        << ", \"wives_working\": " << json_figure(a.benchmark_wives_working) << "},\n";
    out << "  \"wives_working\": " << json_figure(a.wives_working) << ",\n";
    out << "  \"husband_classes\": [";
    for (std::size_t i = 0; i < a.classes.size(); ++i) {
        // The separator is written before each entry, a bare line break for the first and a comma
        // for the later ones, so no comma is left after the last.
        out << (i == 0 ? "\n" : ",\n") << "    {\"class\": " << i + 1
            << ", \"husband_wage\": " << json_figure(e.husband_wage[i + 1])
            << ", \"working_share\": " << json_figure(a.classes[i].share)
            << ", \"participation_tax_rate\": " << json_figure(a.classes[i].tax_rate)
            << ", \"working_wife_wedge\": " << json_figure(a.classes[i].wedge) << "}";
    }
    out << "\n  ],\n  \"types\": [";
    for (std::size_t t = 0; t < a.types.size(); ++t) {
        const ParticipationTypeFigures& f = a.types[t];
        out << (t == 0 ? "\n" : ",\n") << "    {\"husband_class\": " << f.husband_class
            << ", \"wife_class\": " << f.wife_class
            << ", \"working_share\": " << json_figure(f.share)
            << ", \"participation_tax_rate\": " << json_figure(f.tax_rate)
            << ", \"working_wife_wedge\": " << json_figure(f.wedge)
            << ", \"participation_elasticity\": " << json_figure(f.elasticity)
            << ", \"benchmark_working_share\": " << json_figure(f.benchmark_share)
            << ", \"benchmark_participation_tax_rate\": " << json_figure(f.benchmark_tax_rate)
            << "}";
    }
    // No comma follows the bracket, because the comparison may be absent; when present, it brings
    // its own.
    out << "\n  ]";
    if (comparison != nullptr) {
        // The other file's verdict and welfare, the keys of the file's own.
        const ParticipationAnalysis& o = comparison->other;
        // The key "compare" appears only with a second file, so readers of the JSON must treat it
        // as optional.
        out << ",\n  \"compare\": {\"file\": " << json_text(comparison->label)
            << ", \"verified\": " << (o.verified() ? "true" : "false")
            << ", \"budget\": " << json_figure(o.budget)
            << ", \"welfare\": " << json_figure(o.welfare)
            << ", \"welfare_gain\": " << json_figure(welfare_gain(o))
            << ", \"wives_working\": " << json_figure(o.wives_working)
            << ", \"gain_share\": " << json_figure(comparison->gain_share) << "}";
    }
    out << "\n}\n";
    return out.str();
}

}  // namespace coupletax
