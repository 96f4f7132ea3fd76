/*
 * Names the files a solved run is written to, writes them, and puts the run into words.
 * write_optimum_files sends the allocation to one CSV, or, when the economy is built in and the
 * grid is CLASS_COUNT by CLASS_COUNT, to a six-decimal result file with a full-precision CSV
 * beside it. In that second case the rounded rows are read back and verified again, and the
 * outcome goes into the summary of the OptimumFiles returned. optimum_summary only reads the run
 * and returns its text, so it does not depend on the files having been written. Both expect a run
 * that compute_optimum has filled, and no solve happens here.
 */
#include "optimum/output.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "analysis/allocation_csv.hpp"
#include "analysis/file_rules.hpp"
#include "analysis/format.hpp"
#include "analysis/jointness.hpp"
#include "analysis/type_figures.hpp"
#include "model/grid_edge.hpp"
#include "model/linear_benchmark.hpp"
#include "optimum/wedge_pattern.hpp"
#include "output/file_name_part.hpp"
#include "output/file_writer.hpp"
#include "output/printable_name.hpp"
#include "output/write_message.hpp"
#include "result_file/result_file.hpp"
#include "result_file/result_parser.hpp"
#include "result_file/result_writer.hpp"

namespace coupletax {

namespace {

// A hex escape takes in every hex digit that follows it. The underscore is not one, so it ends the
// escape before it; a letter from a to f or a digit put there would change the character.
constexpr const char* OPTIMUM_STEM =
    "\xe5\xa4\xab\xe5\xa9\xa6\xe3\x81\xae\xe6\x9c\x80\xe9\x81\xa9\xe6\x89\x80\xe5\xbe\x97"
    "\xe7\xa8\x8e_\xe6\x9c\x80\xe9\x81\xa9\xe8\xa7\xa3";  // 夫婦の最適所得税_最適解

// snprintf keeps within the buffer, so a text longer than 63 characters is cut, not written past
// the end.
std::string fixed(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

// The sign is decided on the unrounded value: 0 gives +0.000000 at six decimals, while -1e-9 gives
// -0.000000, which still shows a loss too small for the digits.
std::string signed_fixed(double value, int decimals) {
    std::string text = fixed(value, decimals);
    if (value >= 0.0) text.insert(text.begin(), '+');
    return text;
}

std::string general(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.3g", value);
    return buffer;
}

// The planner's criterion by name: the built-in one is the sum of utilities.
std::string welfare_label(const Economy& economy) {
    return economy.has_builtin_criterion() ? "sum of utilities" : "welfare";
}

std::string scope_text(IncentiveScope scope) {
    switch (scope) {
        case IncentiveScope::none:
            return "none";
        case IncentiveScope::neighbours:
            return "neighbours";
        case IncentiveScope::all_pairs:
            return "all pairs";
    }
    // Reached only by a value that is none of the enumerators. With no default case in the switch,
    // a compiler can warn when a new scope is added and not named here.
    return "";
}

// How each spouse's wedge moves with the other's income, in the words of
// the report on the written file (the direction decided within each own
// class, the pooled correlation beside it), wrapped to 80 columns.
// `as_in_result_file`: read as the result file's six decimals give it;
// false for a CSV in round-trip form, which the report reads as computed.
void write_wedges(std::ostringstream& out, const std::string& label, const TypeGrid& grid,
                  bool as_in_result_file) {
    const TypeGrid read = as_in_result_file ? as_written(grid) : grid;
    // The source passed must agree with the grid chosen above: six_decimals goes with the rounded
    // copy, solver with the values as computed. Change one and the other has to follow.
    const Jointness j =
        measure_jointness(type_figures(read), grid.husband_classes(),
                          as_in_result_file ? FigureSource::six_decimals : FigureSource::solver);
    out << "  " << label << ":\n";
    for (const std::string& sentence :
         {jointness_sentence(j.wife, true), jointness_sentence(j.husband, false)}) {
        // Four spaces of indent and 76 columns of text make up the 80.
        for (const std::string& line : wrap_words(sentence, 76)) out << "    " << line << '\n';
    }
}

}  // namespace

// The extension follows the format write_optimum_files picks: .txt for the result file of the
// CLASS_COUNT grid, .csv for the rest. With 40 classes, where that is not CLASS_COUNT, the name
// ends in _40x40.csv.
std::string default_output_name(int classes) {
    if (classes == CLASS_COUNT) return std::string(OPTIMUM_STEM) + ".txt";
    return std::string(OPTIMUM_STEM) + "_" + std::to_string(classes) + "x" +
           std::to_string(classes) + ".csv";
}

// An economy read from a file is written as a CSV whatever its size, even at CLASS_COUNT, so the
// extension here does not depend on the grid.
std::string default_output_name(const Economy& economy) {
    return std::string(OPTIMUM_STEM) + "_" + file_name_part(economy.name) + ".csv";
}

// Compares the last component of the path only, so the name matches in any directory. The test is
// on the text of the path; the disk is not touched and the file need not exist.
bool is_program_result_name(const std::string& path) {
    return std::filesystem::path(path).filename() == std::filesystem::path(RESULT_FILE_NAME);
}

// Gives the second file's name from the first's: out/point.txt becomes out/point_ followed by
// CLASS_COUNT x CLASS_COUNT and .csv, in the same directory. Only the last extension is dropped,
// so a.b.txt keeps a.b. The size suffix also keeps the two names apart when the output itself ends
// in .csv.
std::string full_precision_name(const std::string& output) {
    const std::filesystem::path path(output);
    std::filesystem::path stem = path;
    if (path.has_extension() && path.stem() != "") stem.replace_extension();
    return stem.string() + "_" + std::to_string(CLASS_COUNT) + "x" + std::to_string(CLASS_COUNT) +
           ".csv";
}

namespace {

// The bytes of the result-format file, as the writer writes them, and the
// grid the parser reads back from them.
TypeGrid as_written(const OptimumRun& run, const Allocation& table) {
    // Title and header come first because the parser is given a whole file's text, not bare rows.
    // Going through the real row writer and parser means the rounding checked below is the one a
    // reader of the file gets.
    std::string bytes =
        std::string(RESULT_TITLE) + RESULT_LINE_END + RESULT_HEADER + RESULT_LINE_END;
    char row[RESULT_ROW_CAPACITY];
    for (int i = 1; i <= CLASS_COUNT; ++i) {
        for (int j = 1; j <= CLASS_COUNT; ++j) {
            // One buffer serves every row, so each row is appended by its returned length before
            // the next overwrites it.
            const std::size_t length = format_result_row(
                row, table.consumption[i][j], table.husband_income[i][j], table.wife_income[i][j]);
            bytes.append(row, length);
        }
    }
    const ParsedResult parsed = parse_result_text(bytes);
    // Starting from a copy of the allocation keeps everything in the grid but the three figures of
    // each bundle, which the loop replaces. If the text does not parse, the copy goes back with
    // its figures unrounded.
    TypeGrid grid = run.allocation;
    if (!parsed.ok) return grid;
    for (int i = 1; i <= CLASS_COUNT; ++i) {
        for (int j = 1; j <= CLASS_COUNT; ++j) {
            Bundle& b = grid.bundle(i, j);
            b.consumption = parsed.allocation.consumption[i][j];
            b.husband_income = parsed.allocation.husband_income[i][j];
            b.wife_income = parsed.allocation.wife_income[i][j];
        }
    }
    return grid;
}

// What the six decimals of the result-format file do to the point: checked
// as written, at zero tolerance and at the tolerance the report applies to
// any result file.
std::string rounded_file_text(const OptimumRun& run, const Allocation& table,
                              const std::vector<std::string>& outputs) {
    // Rounding to six decimals can move a figure by up to 5e-7, five thousand times the 1e-10
    // margin the solve leaves. A point that meets every condition at full precision can therefore
    // miss some once written, which is why the rounded grid is verified separately.
    const TypeGrid written = as_written(run, table);
    VerificationRules exact;
    exact.envy_tolerance = 0.0;
    exact.binding_tolerance = BINDING_SLACK;
    exact.lowest_budget = run.problem.budget_floor;
    // With all pairs, the problem lists only the conditions the last round carried, but its scope
    // still says all pairs, so the verifier goes through every pair. Any other scope is checked
    // against the neighbours.
    exact.scope = run.problem.scope == IncentiveScope::all_pairs ? IncentiveScope::all_pairs
                                                                 : IncentiveScope::neighbours;
    const Verification at_zero = verify_allocation(written, exact);
    // Copied from the exact rules so that the scope stays the same; only the tolerances and the
    // floor differ, and the two results can be compared.
    VerificationRules report = exact;
    report.envy_tolerance = BINDING_TOLERANCE;
    report.binding_tolerance = BINDING_TOLERANCE;
    // The budget's tolerance is applied by lowering the floor, since the rules hold a lowest
    // budget and no separate tolerance for it.
    report.lowest_budget = run.problem.budget_floor - BUDGET_TOLERANCE;
    const Verification at_report = verify_allocation(written, report);
    // The violations can be of other kinds than envy. Only envy is counted, because the number is
    // printed as a share of the incentive conditions checked.
    int envied = 0;
    for (const Violation& v : at_zero.violations) envied += v.kind == Violation::Kind::envy ? 1 : 0;
    std::ostringstream out;
    out << printable_label(outputs[0]) << " holds this point at six decimals; checked as written, "
        << "at zero tolerance: " << envied << " of " << at_zero.conditions_checked
        << " conditions envied (largest envy " << general(at_zero.largest_envy) << "), budget "
        << general(at_zero.budget) << ", sum of utilities " << fixed(welfare_of(written), 8) << " ("
        << signed_fixed(welfare_of(written) - run.welfare, 8) << "); at the report's tolerance ("
        << general(BINDING_TOLERANCE) << "): " << (at_report.verified() ? "passed" : "FAILED")
        << '\n';
    out << "the verified point at full precision: " << printable_label(outputs[1]) << '\n';
    return out.str();
}

// Writes one file; false, with the error set, when it could not be.
bool write_one(const FileContent& content, const std::string& path, const char* what,
               OptimumFiles& files) {
    // The message can be non-empty even when the write succeeded. It is then kept as a warning and
    // the run of writes goes on; with an error it becomes files.error and the caller stops.
    const WriteResult result = write_file(content, path.c_str());
    const std::string message = describe_write(result, what, path);
    if (result.error != WriteError::none) {
        files.error = message;
        return false;
    }
    if (!message.empty()) files.warnings.push_back(message);
    return true;
}

}  // namespace

// Needs outputs[0] in every case, and outputs[1] as well for a built-in economy on the CLASS_COUNT
// grid. The run must hold an allocation, which compute_optimum fills only when the solve returned
// a point. After a failed write the error is set and the summary stays empty.
OptimumFiles write_optimum_files(const OptimumRun& run, const std::vector<std::string>& outputs) {
    OptimumFiles files;
    // A point that could not be made exact says so in a comment line after
    // its rows (allocation_csv.hpp).
    const std::string note =
        run.no_work.not_exact.empty() ? "" : "# not made exact: " + run.no_work.not_exact + "\n";
    const std::string csv =
        figures_csv(type_figures(run.allocation, &run.benchmark.allocation), true) + note;
    if (run.economy_file) {
        // The CSV names the economy and its hash, so that the report
        // refuses it for another.
        write_one(TextContent(allocation_csv(run.allocation, &run.benchmark.allocation) + note),
                  outputs[0], "the optimum's CSV", files);
        return files;
    }
    if (run.allocation.husband_classes() != CLASS_COUNT ||
        run.allocation.wife_classes() != CLASS_COUNT) {
        write_one(TextContent(csv), outputs[0], "the optimum's CSV", files);
        return files;
    }
    // The program's own format where the grid is the program's, and the
    // same point at full precision beside it.
    const Allocation table = table_of(run.allocation);
    // The || stops at the first failure: without the result file the CSV is not tried. If only the
    // CSV fails, the result file already written stays. The note about an inexact point is in the
    // CSV alone, as the result file gets nothing but the table.
    if (!write_one(ResultRows(table), outputs[0], "the optimum's result file", files) ||
        !write_one(TextContent(csv), outputs[1], "the optimum's full-precision CSV", files)) {
        return files;
    }
    files.summary = rounded_file_text(run, table, outputs);
    return files;
}

// The text ends early in two cases: an infeasible economy gives only the reason, and a solve
// without a point stops after the solver lines. Later lines use figures that exist only with a
// point.
std::string optimum_summary(const OptimumRun& run, const std::string& start_label) {
    std::ostringstream out;
    if (!run.infeasible.empty()) return run.infeasible + '\n';
    const double gain = run.welfare - run.benchmark_welfare;
    const Economy& economy = run.problem.economy;
    const std::size_t types = run.problem.types();
    // With all pairs, the problem's own list is just the working set, so the full number is
    // computed: a 10 x 10 grid has 100 types and 100 * 99 = 9900 ordered pairs.
    const std::size_t conditions = run.problem.scope == IncentiveScope::all_pairs
                                       ? types * (types - 1)
                                       : run.problem.conditions.size();
    out << "economy: ";
    if (run.economy_file) out << economy.name << " (" << economy.hash << "), ";
    out << run.problem.economy.husband_classes() << " x " << run.problem.economy.wife_classes()
        << " couple types, " << conditions << " incentive conditions ("
        << scope_text(run.problem.scope) << ")\n";
    out << "benchmark: linear tax, husband " << fixed(100.0 * run.benchmark.husband_rate, 0)
        << " %, wife " << fixed(100.0 * run.benchmark.wife_rate, 0) << " %, transfer "
        << fixed(run.benchmark.transfer, 6) << "; " << welfare_label(economy) << " "
        << fixed(run.benchmark_welfare, 6) << ", budget " << general(run.budget_floor) << '\n';
    const std::string edge = grid_edge_note(run.benchmark.husband_rate, run.benchmark.wife_rate);
    if (!edge.empty()) {
        out << "note: the benchmark's best pair lies on its grid's edge (" << edge
            << "): the gain over it partly measures where the grid ends (coupletax-regime "
               "--compare has the continuous best linear tax)\n";
    }
    out << "start: " << start_label << '\n';
    const auto solve_text = [](const PlanningSolution& s) {
        return s.status + ", " + std::to_string(s.iterations) + " iterations, " +
               fixed(s.seconds, 3) + " s";
    };
    if (run.neighbours_phase) {
        int iterations = 0;
        double seconds = 0.0;
        // Round 0 is the neighbours' solve, already reported by itself, so the sum starts at 1. If
        // that solve took 2 s and the later rounds 1 s and 0.5 s, this prints 1.5 s and a total of
        // 3.5 s.
        for (std::size_t r = 1; r < run.rounds.size(); ++r) {
            iterations += run.rounds[r].iterations;
            seconds += run.rounds[r].seconds;
        }
        out << "solver: neighbours first: " << solve_text(*run.neighbours_phase)
            << "; then all pairs from there: " << run.solution.status << ", " << iterations
            << " iterations, " << fixed(seconds, 3) << " s (total "
            << fixed(run.neighbours_phase->seconds + seconds, 3) << " s)\n";
        out << "constraint generation: " << run.rounds.size()
            << (run.rounds.size() == 1 ? " round" : " rounds") << "; the last solved "
            << run.problem.conditions.size() << " of the " << conditions << " conditions; ";
        if (run.rounds.size() == 1) out << "no pair violated at the neighbours' optimum";
        if (run.rounds.size() > 1) out << "added after each round:";
        // Leaves out the last round's count. Written as r + 1 < size because size() - 1 would wrap
        // around to a huge number when there are no rounds, as after a neighbours' solve that did
        // not converge.
        for (std::size_t r = 0; r + 1 < run.rounds.size(); ++r) out << ' ' << run.rounds[r].added;
        out << '\n';
    } else {
        out << "solver: " << solve_text(run.solution) << '\n';
    }
    // The linear solver of the solve whose point is kept, and any solve of
    // the run that fell back to MUMPS.
    out << "linear solver: ";
    // With a single round nothing was solved after the neighbours' phase, so one solver name is
    // enough.
    if (run.neighbours_phase && run.rounds.size() > 1) {
        out << "neighbours first: " << linear_solver_text(*run.neighbours_phase)
            << "; then all pairs: ";
    }
    out << linear_solver_text(run.solution) << '\n';
    for (const std::string& fallback : run.fallbacks) {
        out << "  solved again with MUMPS after the sparse Cholesky failed: " << fallback << '\n';
    }
    // Welfare, multipliers and checks are not filled without a point, and front() below needs a
    // non-empty vector.
    if (run.solution.x.empty()) return out.str();

    out << welfare_label(economy) << ": " << fixed(run.welfare, 8) << " (gain over the benchmark "
        << signed_fixed(gain, 8) << ")\n";
    // The report recomputes every figure from the file as written; where
    // that is the six-decimal result file, say what it will show.
    if (!run.economy_file) {
        out << "  (full precision; coupletax-report on the file, at six decimals: "
            << fixed(welfare_of(as_written(run.allocation)), 6) << ")\n";
    }
    if (run.start_welfare) {
        const double start_gain = *run.start_welfare - run.benchmark_welfare;
        // The start's gain as a share of the optimum's: 0.015 out of 0.02 prints 75.0 %.
        out << "start file: " << welfare_label(economy) << " " << fixed(*run.start_welfare, 6)
            << ", gain " << signed_fixed(start_gain, 6) << ", "
            << fixed(100.0 * start_gain / gain, 1) << " % of the attainable gain\n";
    }
    out << "first best (budget only, the upper bound): " << fixed(run.first_best_welfare, 6)
        << " (gain " << signed_fixed(run.first_best_welfare - run.benchmark_welfare, 6) << ", "
        << run.first_best.status << ")\n";
    // The budget's multiplier is the first row's. This and the figures on the next line belong to
    // run.solution; where the no-work incomes were then fixed and solved again, the multipliers of
    // that second solve are not kept, although its point is the one written.
    out << "budget multiplier (marginal value of public funds): "
        << fixed(run.solution.row_multipliers.front(), 6) << " utility per unit of revenue\n";
    out << "largest constraint violation " << general(run.solution.constraint_violation)
        << ", dual infeasibility " << general(run.solution.dual_infeasibility) << "; the margin of "
        << general(CONSTRAINT_MARGIN) << " costs at most " << general(run.margin_cost) << '\n';

    const Verification& v = run.check.verification;
    if (!run.no_work.variables.empty()) {
        out << "no work: " << run.no_work.variables.size()
            << " spouses at the bound (its multiplier above the income; residues up to "
            << general(run.no_work.largest_residue) << ", the smallest income of a spouse who "
            << "works " << general(run.no_work.smallest_income) << "); ";
        if (run.no_work.settled) {
            // Iterations and tolerance are those of the last attempt. When the tighter tolerance
            // was not reached, the solve was repeated at the solver's own, and not_settled holds
            // what happened to the first attempt.
            out << "solved again with those incomes fixed at 0: " << run.no_work.resolve_iterations
                << " iterations to an optimality error of "
                << general(run.no_work.resolve_tolerance);
            if (!run.no_work.not_settled.empty()) out << " (" << run.no_work.not_settled << ")";
            out << ", " << run.no_work.pooled
                << " bundles made equal to an alike type's; the point written has them at "
                   "exactly 0\n";
        } else {
            out << "not made exact: " << run.no_work.not_exact
                << "; the point written is the solver's own (its file says so)\n";
        }
    }
    out << "verification at zero tolerance of the point written (full precision): ";
    if (v.verified()) {
        out << "passed (" << v.feasible_bundles << " bundles feasible, " << v.conditions_checked
            << " conditions, largest envy " << general(v.largest_envy) << ", budget "
            << general(v.budget) << " >= " << general(run.budget_floor) << ")\n";
    } else {
        out << "FAILED, " << v.violations.size()
            << " faults, first: " << v.violations.front().description << '\n';
    }
    // The threshold of 1e-7 is a thousand times the 1e-10 margin, so a condition that the solver
    // holds right at its margin still counts as binding.
    out << "binding incentive conditions (slack <= " << general(BINDING_SLACK)
        << "): " << v.conditions_binding << " of " << v.conditions_checked << '\n';
    // The log family's leisure term is continued past 0.99 hours
    // (leisure.hpp); the elastic family's disutility of work is a
    // polynomial with a value at any hours, which the problem uses beyond
    // the model's cap of 0.99.
    out << (economy.preferences.family == PreferenceFamily::elastic
                ? "conditions resting on the disutility of work past the cap of 0.99 hours: "
                : "conditions resting on the continuation of ln(1 - h) past 0.99 hours: ")
        << run.check.continuation.conditions << ", binding: " << run.check.continuation.binding
        << (run.check.continuation.binding > 0
                ? " (the point may be the optimum of a tighter problem only)"
                : "")
        << '\n';
    // With all pairs in scope, the verification above has already covered every ordered pair, and
    // this line would say the same again.
    if (run.problem.scope != IncentiveScope::all_pairs) {
        const Verification& all = run.check.all_pairs;
        out << "all " << all.conditions_checked
            << " ordered pairs: " << (all.verified() ? "no condition violated" : "violated")
            << ", largest envy " << general(all.largest_envy) << '\n';
    }
    // The short formula is printed only for the log family with both leisure weights equal to 1;
    // other preferences get the general wording. With c = 0.8, w = 2 and y = 1 the wedge is 1 -
    // 0.8 / 1 = 0.2.
    out << (economy.preferences.family == PreferenceFamily::log &&
                    economy.preferences.wife.leisure_weight == 1.0 &&
                    economy.preferences.husband.leisure_weight == 1.0
                ? "each spouse's wedge (1 - c / (w - y)) in the other's income:\n"
                : "each spouse's wedge (1 - the marginal rate of substitution) in the other's "
                  "income:\n");
    // One flag for all three grids, so that optimum, start and benchmark are read at the same
    // precision and a difference between them does not come from rounding only one.
    const bool rounded = !run.economy_file;
    write_wedges(out, "optimum", run.allocation, rounded);
    if (run.start) write_wedges(out, "start file", *run.start, rounded);
    write_wedges(out, "benchmark", run.benchmark.allocation, rounded);
    return out.str();
}

}  // namespace coupletax
