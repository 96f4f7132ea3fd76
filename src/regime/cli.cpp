/*
 * Runs the command-line tool: it parses the arguments, reads the economy file once and hands it to
 * one of two modes, evaluating a single regime or comparing the best regimes of several bases.
 * Each mode checks its arguments, input files and output names first, then does the long
 * computation, prints its report and writes files last. Problems on the way are thrown as Failure,
 * which run_regime alone catches and turns into one line on the error stream and an exit status. A
 * result that fails verification is still reported and written, but gives status 1.
 */
#include "regime/cli.hpp"

#include <charconv>
#include <cmath>
#include <optional>
#include <sstream>

#include "analysis/allocation_csv.hpp"
#include "analysis/format.hpp"
#include "analysis/type_figures.hpp"
#include "analysis/verification.hpp"
#include "economy_file/economy_file.hpp"
#include "model/linear_benchmark.hpp"
#include "model/revenue_requirement.hpp"
#include "output/command_line.hpp"
#include "output/file_writer.hpp"
#include "output/input_file.hpp"
#include "output/output_place.hpp"
#include "output/printable_name.hpp"
#include "output/write_message.hpp"
#include "regime/comparison.hpp"
#include "regime/comparison_page.hpp"
#include "regime/evaluate.hpp"
#include "regime/optimise.hpp"
#include "regime/regime_file.hpp"

namespace coupletax {

namespace {

// The bracket limits quoted here, 1..4 with 4 as the default, are also held by the check in
// compare_tool, by OPTION_SPECS and by ComparisonRequest::most_brackets; a change to one needs the
// others.
constexpr const char* USAGE =
    "usage: coupletax-regime --model ECONOMY.toml REGIME.toml [--optimise] [--output FILE]\n"
    "       coupletax-regime --model ECONOMY.toml --compare [--optimum FILE] [--brackets K]\n"
    "                        [--csv FILE] [--json FILE] [--html FILE]\n"
    "       coupletax-regime --help | --version\n"
    "  Evaluates a tax regime (a schedule of brackets on individual, joint or split\n"
    "  incomes) on an economy: the couples' exact choices, the budget, the planner's\n"
    "  welfare and its gain over the economy's grid benchmark (economy and regime\n"
    "  files: man 5 coupletax-economy; examples in share/coupletax/models and\n"
    "  share/coupletax/models/regimes beside the tools' bin).\n"
    "  --optimise      the regime's rates, thresholds and transfer that maximise welfare\n"
    "                  with the budget met (its number of brackets and its fixed keys kept)\n"
    "  --output FILE   the allocation as the CSV coupletax-report --model reads\n"
    "  --compare       the best regime of each base with 1..K brackets against the grid\n"
    "                  benchmark and, with --optimum, the unrestricted optimum\n"
    "  --optimum FILE  the optimum's CSV for the economy (coupletax-optimum --model)\n"
    "  --brackets K    the most brackets compared (1..4, default 4)\n"
    "  --csv FILE, --json FILE  the comparison table as CSV, as JSON\n"
    "  --html FILE     the table and a figure of each base's share of the optimum's\n"
    "                  gain against K as a self-contained HTML page\n"
    "  Exit status: 0 done and verified (or the usage, the version printed), 1 not\n"
    "  verified or not written, 2 unusable arguments or input files.\n";

// write() spells this name out itself in its warnings, so a new name has to go in both places.
constexpr const char* PROGRAM = "coupletax-regime";

// The second member describes the value an option takes and is null for the plain flags. An option
// has to be listed here before the has() and value_or() calls below can find it.
constexpr OptionSpec OPTION_SPECS[] = {
    {"--model", "the name of the economy file"},
    {"--optimise", nullptr},
    {"--output", "the name of the file to write"},
    {"--compare", nullptr},
    {"--optimum", "the name of the optimum's CSV for the economy"},
    {"--brackets", "a whole number from 1 to 4"},
    {"--csv", "the name of the file to write"},
    {"--json", "the name of the file to write"},
    {"--html", "the name of the file to write"},
};

// Thrown to abandon the run from any depth; run_regime prints the line and returns the status as
// the exit status.
struct Failure {
    int status;
    std::string line;
    bool usage = false;  // the arguments, not a file: the line points to --help
};

Failure usage_failure(std::string line) { return Failure{2, std::move(line), true}; }

// Rejects an output name before any computation starts, so that a long search is not lost to a
// name that cannot be written. An empty string from either helper means no objection. A refusal of
// standard output is a fault of the arguments and points to --help; a problem with the place
// itself is reported plainly. Both give status 2.
void check_place(const std::string& option, const std::string& name) {
    const std::string refused = standard_output_refused(option, name);
    if (!refused.empty()) throw usage_failure(refused);
    const std::string problem = output_place_problem(name);
    if (!problem.empty()) throw Failure{2, problem};
}

// Writes a file; a failure is status 1, a warning goes to `err`.
void write(const std::string& text, const std::string& name, const char* what, std::ostream& err) {
    // The message can be non-empty even when the write succeeded; it is then a warning and the run
    // goes on. With an error the same message travels in the Failure instead, so lines after a
    // call to write() run only when the file was written.
    const WriteResult result = write_text_file(text, name.c_str());
    const std::string message = describe_write(result, what, name);
    if (result.error != WriteError::none) throw Failure{1, message};
    if (!message.empty()) err << "coupletax-regime: " << message << '\n';
}

// Checks every pair of types for envy and the budget against the revenue the allocation has to
// raise. The tolerances are those of regime_row in comparison.cpp, so a regime is judged alike in
// both modes as long as the two are changed together.
Verification verify(const RegimeEvaluation& e) {
    VerificationRules rules;
    rules.scope = IncentiveScope::all_pairs;
    rules.envy_tolerance = 1e-9;
    // The slack grows with the size of the economy: with a total mass of 1 the budget may fall
    // short by 2e-9, with a mass of 99 by 1e-7.
    rules.lowest_budget = required_revenue(e.allocation) - 1e-9 * (1.0 + e.allocation.total_mass());
    return verify_allocation(e.allocation, rules);
}

// The range of each spouse's wedges over the types that work strictly
// inside a bracket, and how many work at a kink.
std::string wedge_lines(const RegimeEvaluation& e) {
    const std::vector<TypeFigures> figures = type_figures(e.allocation);
    // The ranges start inverted, so the first wedge replaces both ends: after a single wedge of
    // 0.2 both are 0.2. A range still inverted after the loop has met no wedge at all, which is
    // what the printing below tests.
    double lowest[2] = {HUGE_VAL, HUGE_VAL};
    double highest[2] = {-HUGE_VAL, -HUGE_VAL};
    for (const TypeFigures& f : figures) {
        const double w[2] = {f.husband_wedge, f.wife_wedge};
        for (int k = 0; k < 2; ++k) {
            // NaN marks a spouse without a wedge and leaves that spouse's range alone; the other
            // spouse of the same couple still counts.
            if (std::isnan(w[k])) continue;
            lowest[k] = std::min(lowest[k], w[k]);
            highest[k] = std::max(highest[k], w[k]);
        }
    }
    std::ostringstream out;
    const char* names[] = {"husband", "wife"};
    for (int k = 0; k < 2; ++k) {
        out << names[k] << "'s wedges: ";
        if (lowest[k] > highest[k]) {
            out << "none (no one works)\n";
        } else {
            out << format_fixed(lowest[k], 4) << " to " << format_fixed(highest[k], 4) << '\n';
        }
    }
    return out.str();
}

// Evaluates the regime as written or, with --optimise, the best one found from it, and reports it
// against the economy's grid benchmark. The regime file and the output name are checked before
// anything is printed, so a status 2 leaves no partial report on `out`.
int evaluate_tool(const CommandLine& line, const EconomyFile& economy, std::ostream& out,
                  std::ostream& err) {
    if (line.operands.size() != 1) throw usage_failure("give one regime file after the options");
    const RegimeFile file = read_regime_file(line.operands.front());
    if (!file.ok) throw Failure{2, file.error};
    if (line.has("--output")) check_place("--output", line.value_or("--output", ""));
    const Regime& regime = file.regime;
    const Economy& e = economy.economy;
    RegimeEvaluation result;
    // Engaged only with --optimise; the report below tests it again to choose its wording and to
    // add the line on the local searches.
    std::optional<OptimisedRegime> optimised;
    if (line.has("--optimise")) {
        optimised = optimise_regime(e, regime);
        result = optimised->best;
    } else {
        result = evaluate_regime(e, regime.schedule, regime.balance);
    }
    const LinearBenchmark benchmark = linear_benchmark(e);
    const double benchmark_welfare = welfare_of(benchmark.allocation);
    const Verification v = verify(result);
    out << "economy: " << e.name << '\n';
    out << "regime: " << regime.name << (optimised ? " (optimised)" : "") << '\n';
    out << "base: " << base_name(regime.schedule.base)
        << (regime.schedule.base == TaxBase::splitting
                ? " (with couples alone: joint filing with the thresholds doubled)"
                : "")
        << '\n';
    out << "schedule: " << schedule_text(result.schedule, regime.gender_based) << '\n';
    // An optimised transfer is labelled as meeting the budget even when the regime file leaves
    // balance off, because the optimiser sets it itself.
    out << "transfer: " << format_general(result.schedule.transfer, 10)
        << (regime.balance || optimised ? " (meets the budget)" : " (as written)") << '\n';
    out << "budget surplus: " << format_general(result.surplus, 6) << '\n';
    if (result.surplus > 1e-9 * (1.0 + e.total_mass())) {
        out << "note: no transfer meets the budget with equality: at this one couples switch "
               "between two bundles they value equally, and the surplus jumps; the transfer "
               "keeps the budget met\n";
    }
    out << "welfare: " << format_fixed(result.welfare, 6) << '\n';
    out << "grid benchmark: husband " << format_fixed(benchmark.husband_rate, 2) << ", wife "
        << format_fixed(benchmark.wife_rate, 2) << ", welfare "
        << format_fixed(benchmark_welfare, 6) << '\n';
    const std::string edge = grid_edge_note(benchmark);
    if (!edge.empty())
        out << "note: the grid benchmark's best pair lies on its edge (" << edge << ")\n";
    // consumption_equivalent gives a fraction, scaled here to percent: 0.0125 becomes 1.25.
    out << "gain over the grid benchmark: " << format_signed(result.welfare - benchmark_welfare, 6)
        << " (consumption equivalent "
        << format_signed(100.0 * consumption_equivalent(benchmark.allocation, result.welfare), 3)
        << " %)\n";
    const GainsAndLosses g = gains_and_losses(benchmark.allocation, result.allocation);
    out << "couples gaining / losing against it: " << format_fixed(100.0 * g.gaining, 1) << " % / "
        << format_fixed(100.0 * g.losing, 1) << " %\n";
    out << wedge_lines(result);
    if (optimised) {
        out << "optimiser: " << optimised->start_welfares.size() << " local searches, "
            << optimised->starts_at_best << " ending at the best; " << optimised->evaluations
            << " evaluations; the polish added " << format_general(optimised->polish_gain, 3)
            << '\n';
    }
    out << "verification (all pairs, budget): " << (v.verified() ? "passed" : "FAILED") << " ("
        << v.conditions_checked << " conditions, largest envy " << format_general(v.largest_envy, 3)
        << ")\n";
    // The allocation is written after the whole report, together with the benchmark it was
    // compared with. If the write fails, the report is already on `out`, the closing line is
    // missing and the exit status is 1.
    if (line.has("--output")) {
        const std::string name = line.value_or("--output", "");
        write(allocation_csv(result.allocation, &benchmark.allocation), name, "the allocation",
              err);
        out << "allocation: " << printable_label(name) << '\n';
    }
    return v.verified() ? 0 : 1;
}

// Fills a ComparisonRequest from the options, lets compare_regimes do the searches, then prints
// the summary and writes whichever of the three files were asked for.
int compare_tool(const CommandLine& line, const EconomyFile& economy, std::ostream& out,
                 std::ostream& err) {
    if (!line.operands.empty()) throw usage_failure("--compare takes no regime file");
    ComparisonRequest request;
    if (line.has("--brackets")) {
        const std::string v = line.value_or("--brackets", "");
        int k = 0;
        // from_chars stops at the first character that is no digit, so the end has to be compared
        // as well: "3x" parses as 3 but stops early and is refused. Empty text and a number too
        // large for int come back as an error code, and 5 falls to the range test.
        const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), k);
        if (ec != std::errc{} || end != v.data() + v.size() || k < 1 || k > 4) {
            throw usage_failure("--brackets needs a whole number from 1 to 4, not \"" +
                                printable_label(v) + "\"");
        }
        request.most_brackets = k;
    }
    if (line.has("--optimum")) {
        const std::string name = line.value_or("--optimum", "");
        // Reading is capped at a fixed number of bytes, and the CSV is then read against this
        // economy, since its allocation is later compared type by type with the benchmark's.
        const InputFile input = read_input_file(name, MAX_ALLOCATION_CSV_BYTES);
        if (!input.ok) throw Failure{2, printable_label(name) + ": " + input.problem};
        AllocationCsv csv =
            read_allocation_csv(input.bytes, printable_label(name), economy.economy);
        if (!csv.ok) throw Failure{2, csv.error};
        request.optimum = std::move(csv.allocation);
    }
    // All three names are checked before the first search, so a bad --html name does not surface
    // after the other files are written.
    for (const char* option : {"--csv", "--json", "--html"}) {
        if (line.has(option)) check_place(option, line.value_or(option, ""));
    }
    const Comparison c = compare_regimes(economy.economy, request);
    out << "economy: " << economy.economy.name << '\n' << comparison_summary(c);
    // The files are written in this order, and a failed write throws: if the CSV fails, neither
    // the JSON nor the page is attempted.
    if (line.has("--csv")) write(comparison_csv(c), line.value_or("--csv", ""), "the table", err);
    if (line.has("--json"))
        write(comparison_json(c), line.value_or("--json", ""), "the table", err);
    if (line.has("--html")) {
        write(comparison_page(c, economy.economy.name), line.value_or("--html", ""), "the page",
              err);
    }
    // One unverified row is enough for status 1, though the summary and the files are complete by
    // then. The benchmark's and the optimum's rows are marked verified when made, so the searched
    // regimes decide.
    for (const ComparisonRow& r : c.rows) {
        if (!r.verified) return 1;
    }
    return 0;
}

}  // namespace

// Returns the exit status. A parsing error wins over --help and --version, and those two are
// answered before --model is demanded. Exceptions other than Failure are not caught here and pass
// to the caller.
int run_regime(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    const CommandLine line = parse_command_line(arguments, OPTION_SPECS);
    try {
        if (!line.error.empty()) throw usage_failure(line.error);
        if (line.help) {
            out << USAGE;
            return 0;
        }
        if (line.version) {
            out << version_text(PROGRAM);
            return 0;
        }
        if (!line.has("--model")) throw usage_failure("--model ECONOMY.toml is needed");
        const bool compare = line.has("--compare");
        // Options of the other mode are refused, not ignored, so nobody waits for a file that
        // would not come.
        for (const char* option : {"--optimum", "--brackets", "--csv", "--json", "--html"}) {
            if (!compare && line.has(option)) {
                throw usage_failure(std::string(option) + " goes with --compare");
            }
        }
        if (compare && (line.has("--optimise") || line.has("--output"))) {
            throw usage_failure("--compare optimises every kind itself and writes no allocation");
        }
        const EconomyFile economy = read_economy_file(line.value_or("--model", ""));
        if (!economy.ok) throw Failure{2, economy.error};
        return compare ? compare_tool(line, economy, out, err)
                       : evaluate_tool(line, economy, out, err);
    } catch (const Failure& f) {
        // A fault in the arguments goes through usage_error, which adds the pointer to --help; a
        // fault in a file gets only the program's name in front.
        err << (f.usage ? usage_error(PROGRAM, f.line) : PROGRAM + std::string(": ") + f.line)
            << '\n';
        return f.status;
    }
}

}  // namespace coupletax
