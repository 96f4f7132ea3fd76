/*
 * Turns a command line into one solve of the planning problem and an exit status. parse fills an
 * Options record and leaves its first objection in error; run_optimum prints that, the usage or
 * the version, or hands the options to run_checked. There the input files and output places are
 * tested before the solve, and the solution has to pass its checks before a file is written. An
 * economy with a wife's cost leaves this path for run_participation_tool once its outputs are
 * accepted.
 */
#include "optimum/cli.hpp"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <new>
#include <optional>

#if defined(COUPLETAX_HAVE_ECONOMY_FILE)
#include "economy_file/economy_file.hpp"
#endif
#include "optimum/optimum_run.hpp"
#include "optimum/output.hpp"
#include "optimum/participation_run.hpp"
#include "optimum/solver_options.hpp"
#include "optimum/start_file.hpp"
#include "output/command_line.hpp"
#include "output/file_writer.hpp"
#include "output/output_place.hpp"
#include "output/printable_name.hpp"
#include "output/same_file.hpp"

namespace coupletax {

namespace {

// The economy file, or why it cannot be had.
EconomyFile read_model(const std::string& path) {
#if defined(COUPLETAX_HAVE_ECONOMY_FILE)
    // Both branches return the same type, so run_checked reports a build without the reader as it
    // reports an unreadable file: through error, with status 2.
    return read_economy_file(path);
#else
    EconomyFile file;
    file.error = path + ": economy files need toml++, which this build was made without";
    return file;
#endif
}

constexpr const char* USAGE =
    "usage: coupletax-optimum [--model FILE] [--start FILE] [--all-pairs] [--classes N]\n"
    "                         [--output FILE] [--solver-options FILE]\n"
    "                         [--linear-solver auto|cholesky|mumps]\n"
    "       coupletax-optimum --help | --version\n"
    "  Solves the planning problem of the couples' tax exactly (IPOPT) and writes the\n"
    "  optimum's allocation.\n"
    "  --model FILE   solve the economy of an economy file (TOML; man 5 coupletax-economy;\n"
    "                 examples in share/coupletax/models beside the tools' bin):\n"
    "                 its benchmark is its own best linear tax, its scope its own unless\n"
    "                 --all-pairs, and the output a CSV that names the economy\n"
    "  --start FILE   start from the allocation of a result file (10 classes only), or\n"
    "                 with --model of a CSV written for that economy, and report the\n"
    "                 share of the attainable gain it reaches\n"
    "  --all-pairs    incentive conditions between all ordered pairs of types, not only\n"
    "                 between neighbours\n"
    "  --classes N    N wage classes per spouse (2..200; default 10, the program's economy);\n"
    "                 for N other than 10 the output is a UTF-8 CSV\n"
    "  --output FILE  where to write (default: 夫婦の最適所得税_最適解.txt, or\n"
    "                 夫婦の最適所得税_最適解_NxN.csv, or with --model\n"
    "                 夫婦の最適所得税_最適解_<name>.csv, in the current directory); for 10\n"
    "                 classes the full-precision CSV is written beside it (FILE without\n"
    "                 its extension, then _10x10.csv).  Not \"-\": standard output carries\n"
    "                 the summary (/dev/stdout names a pipe or a terminal)\n"
    "  --solver-options FILE\n"
    "                 IPOPT options, one \"name value\" per line, that override the tool's\n"
    "                 own settings (an ipopt.opt in the current directory is not read)\n"
    "  --linear-solver auto|cholesky|mumps\n"
    "                 the linear solver of the solver's steps: a sparse Cholesky of the\n"
    "                 normal equations, which falls back to MUMPS by itself when it\n"
    "                 fails, or MUMPS alone; auto (the default) takes the Cholesky where\n"
    "                 the build has it (CHOLMOD), else MUMPS\n"
    "  Each option at most once.\n"
    "  Exit status: 0 written (or the usage, the version printed), 1 no optimum\n"
    "  written (or the summary could not be delivered after it was), 2 unusable\n"
    "  arguments or input files.\n";

constexpr const char* PROGRAM = "coupletax-optimum";

// The range also stands in words in the usage, in the option table and in the message of
// take_classes; a change here has to be carried to all three.
constexpr int MIN_CLASSES = 2;
constexpr int MAX_CLASSES = 200;

// The names here must be spelled as in parse, which looks each option up by its string. A null
// second field marks an option without a value.
constexpr OptionSpec OPTION_SPECS[] = {
    {"--model", "the name of the economy file to solve"},
    {"--start", "the name of the result file to start from"},
    {"--all-pairs", nullptr},
    {"--classes", "a whole number from 2 to 200"},
    {"--output", "the name of the file to write"},
    {"--solver-options", "the name of a file of IPOPT options"},
    {"--linear-solver", "auto, cholesky or mumps"},
};

// The optionals keep "not given" apart from any given value, which decides later between a default
// and the user's choice. An empty error means the options can be used.
struct Options {
    std::optional<std::string> model;
    // Needed because classes is 10 by default: without it, --model with an explicit --classes 10
    // would look the same as --model alone.
    bool classes_given = false;
    std::optional<std::string> start;
    bool all_pairs = false;
    int classes = 10;
    std::optional<std::string> output;
    std::optional<std::string> solver_options;
    std::optional<LinearSolver> linear_solver;
    bool help = false;
    bool version = false;
    std::string error;
};

void take_classes(const std::string& v, Options& options) {
    int n = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    // The number must fill the whole argument: "12x" parses as 12 but stops before the x and is
    // refused, and so are an empty string and "+12", which from_chars does not accept. A number
    // too large for int comes back as an error in ec.
    if (ec != std::errc{} || end != v.data() + v.size() || n < MIN_CLASSES || n > MAX_CLASSES) {
        options.error =
            "--classes needs a whole number from 2 to 200, not \"" + printable_label(v) + "\"";
        return;
    }
    options.classes = n;
    options.classes_given = true;
}

// Declared ahead because parse calls it last, when every option it compares has been taken.
void check_combination(Options& options);

// Stops at the first error, except that a bad --classes still reaches check_combination, which
// leaves an existing error alone.
Options parse(const std::vector<std::string>& arguments) {
    Options options;
    const CommandLine line = parse_command_line(arguments, OPTION_SPECS);
    options.help = line.help;
    options.version = line.version;
    options.error = line.error;
    if (!options.error.empty()) return options;
    if (!line.operands.empty()) {
        options.error = "unexpected argument \"" + printable_label(line.operands.front()) + "\"";
        return options;
    }
    options.all_pairs = line.has("--all-pairs");
    if (line.has("--model")) options.model = line.value_or("--model", "");
    if (line.has("--start")) options.start = line.value_or("--start", "");
    if (line.has("--solver-options")) {
        options.solver_options = line.value_or("--solver-options", "");
    }
    if (line.has("--linear-solver")) {
        const std::string v = line.value_or("--linear-solver", "");
        if (v == "auto") {
            options.linear_solver = LinearSolver::automatic;
        } else if (v == "cholesky") {
            options.linear_solver = LinearSolver::cholesky;
        } else if (v == "mumps") {
            options.linear_solver = LinearSolver::mumps;
        } else {
            options.error =
                "--linear-solver needs auto, cholesky or mumps, not \"" + printable_label(v) + "\"";
            return options;
        }
    }
    if (line.has("--output")) {
        options.output = line.value_or("--output", "");
        // The check's answer goes straight into error: an empty string lets parsing continue,
        // anything else ends it.
        options.error = standard_output_refused("--output", *options.output);
        if (!options.error.empty()) return options;
    }
    if (line.has("--classes")) take_classes(line.value_or("--classes", ""), options);
    check_combination(options);
    return options;
}

// Options that cannot go together.
void check_combination(Options& options) {
    // Testing error first keeps the message of take_classes from being replaced. The same test on
    // the next condition lets only one of the two messages stand.
    if (options.error.empty() && options.model && options.classes_given) {
        options.error = "--classes gives the built-in lines; an economy file has its own classes";
    }
    // With --model this does not apply, since the start is then read by read_start_csv against
    // that economy. A start with --classes 10 spelled out passes, because only the number is
    // compared.
    if (options.error.empty() && !options.model && options.start && options.classes != 10) {
        options.error =
            "--start reads a result file of the 10-class economy; it cannot start "
            "a solve with --classes " +
            std::to_string(options.classes);
    }
}

// The files of a run: the optimum's file and, for 10 classes, the
// full-precision CSV beside it; for an economy file the optimum's CSV only.
std::vector<std::string> output_files(const Options& options, const OptimumRequest& request) {
    // Reads request.economy and not options.model, because the default name is made from the
    // loaded economy. The request must therefore hold the economy before this is called.
    if (request.economy) {
        return {options.output.value_or(default_output_name(*request.economy))};
    }
    const std::string output = options.output.value_or(default_output_name(options.classes));
    if (options.classes != CLASS_COUNT) return {output};
    // The second name is derived even when --output gave the first. Returning both lets the checks
    // before the solve and the closing "written:" lines cover the CSV as well. The main file comes
    // first, which the callers of front() rely on.
    return {output, full_precision_name(output)};
}

// Everything that can be known to fail before the solve: status 2, and not
// after minutes of solving.
std::string output_problem(const std::vector<std::string>& outputs) {
    for (const std::string& output : outputs) {
        if (is_program_result_name(output)) {
            return printable_label(output) +
                   " is the program's own result file; the optimum is written elsewhere";
        }
        // The first problem found is returned, so a run with two unusable places names only one of
        // them.
        if (std::string problem = output_place_problem(output); !problem.empty()) return problem;
    }
    return "";
}

// Returns an empty string when no output would replace the start file. Both outputs are compared,
// so a start from the full-precision CSV of an earlier run is caught too, although the user may
// have named only the text file.
std::string start_conflict(const std::vector<std::string>& outputs, const std::string& start) {
    for (const std::string& output : outputs) {
        // A target that is written directly is left out of the comparison; only the others can
        // conflict with the start file.
        if (target_kind(output.c_str()) != TargetKind::written_directly &&
            same_file(output, start)) {
            return printable_label(output) +
                   ": refusing to write the optimum over the start file (--start)";
        }
    }
    return "";
}

// Shared by the two ways memory can run out: the solve reports it in its result, or an allocation
// throws and run_optimum catches it.
constexpr const char* OUT_OF_MEMORY =
    "memory ran out (the problem does not fit in this machine's or this process's memory; "
    "try fewer --classes); nothing written";

// The summary reaches standard output after the files are written: a reader
// that has gone (coupletax-optimum | head) or a full device cannot lose the
// solve.  Returns false when standard output did not take it all.
bool deliver(std::ostream& out, const std::string& text) {
    out << text;
    // The text may still sit in the stream's buffer after the insertion, so a full device can show
    // only at the flush. Without it the returned state could be good for text that never arrived.
    out.flush();
    return static_cast<bool>(out);
}

// Returns the exit status. The order matters: the economy is loaded before the output names are
// formed, and everything that gives status 2 is settled before the solver starts. From the solve
// on, each failure returns 1.
int run_checked(const Options& options, std::ostream& out, std::ostream& err) {
    OptimumRequest request;
    if (options.model) {
        EconomyFile model = read_model(*options.model);
        if (!model.ok) {
            err << PROGRAM << ": " << model.error << '\n';
            return 2;
        }
        request.economy = std::move(model.economy);
    }
    if (options.solver_options) {
        // The options file is examined here, so a bad one ends the run before any solving. The
        // request then carries only its name.
        if (std::string problem = solver_options_problem(*options.solver_options);
            !problem.empty()) {
            err << PROGRAM << ": " << problem << '\n';
            return 2;
        }
        request.solver.options_file = *options.solver_options;
    }
    if (options.linear_solver) {
        // Only an explicit cholesky is refused in a build without it; auto passes through as it
        // is. When the option is absent, the request keeps its own default.
        if (*options.linear_solver == LinearSolver::cholesky && !cholesky_available()) {
            err << PROGRAM
                << ": --linear-solver cholesky: this build has no sparse Cholesky (it was made "
                   "without CHOLMOD); use mumps\n";
            return 2;
        }
        request.solver.linear_solver = *options.linear_solver;
    }
    const std::vector<std::string> outputs = output_files(options, request);
    if (const std::string problem = output_problem(outputs); !problem.empty()) {
        err << PROGRAM << ": " << problem << '\n';
        return 2;
    }

    // This branch comes after the output checks, so they hold for both kinds of run. It passes on
    // outputs.front() alone, which is the whole list because an economy file gives one output.
    if (request.economy && request.economy->wife_cost) {
        // A participation margin: two bundles per type (participation_run.hpp).
        if (options.start) {
            err << PROGRAM << ": --start reads one bundle per type; an economy with a "
                << "participation margin has two\n";
            return 2;
        }
        return run_participation_tool(
            *request.economy,
            options.all_pairs ? IncentiveScope::all_pairs : request.economy->scope, request.solver,
            outputs.front(), out, err);
    }
    // With an economy file this is still the default 10, because --classes is refused beside
    // --model.
    request.classes = options.classes;
    // --all-pairs wins over the economy's own scope, and without an economy the conditions are
    // between neighbours. An economy file that asks for all pairs keeps them without the flag.
    request.scope = options.all_pairs ? IncentiveScope::all_pairs
                    : request.economy ? request.economy->scope
                                      : IncentiveScope::neighbours;
    std::string start_label = "the linear benchmark's allocation";
    if (options.start) {
        StartFile start = request.economy ? read_start_csv(*options.start, *request.economy)
                                          : read_start_file(*options.start);
        if (!start.ok) {
            err << PROGRAM << ": " << start.error << '\n';
            return 2;
        }
        // Compared before the solve, while the start file is untouched, so a conflict costs the
        // user no solving time.
        if (const std::string conflict = start_conflict(outputs, *options.start);
            !conflict.empty()) {
            err << PROGRAM << ": " << conflict << '\n';
            return 2;
        }
        request.start = std::move(start.allocation);
        start_label = "the allocation of " + printable_label(*options.start);
    }

    // The results are tested from the most basic failure on. An infeasible problem and exhausted
    // memory return before a summary is made; the three later refusals deliver the summary first,
    // so the user still sees the figures of the rejected point.
    const OptimumRun run = compute_optimum(request);
    if (!run.infeasible.empty()) {
        err << PROGRAM << ": " << run.infeasible << "; nothing written\n";
        return 1;
    }
    if (run.out_of_memory()) {
        err << PROGRAM << ": " << OUT_OF_MEMORY << '\n';
        return 1;
    }
    const std::string summary = optimum_summary(run, start_label);
    if (!run.solution.converged) {
        deliver(out, summary);
        err << PROGRAM << ": the solver did not converge (" << run.solution.status
            << "); nothing written\n";
        return 1;
    }
    // Convergence is the solver's own judgement; this is a separate check of the allocation, and a
    // converged point that fails it is not written. The message quotes the first violation only.
    if (!run.check.verified()) {
        deliver(out, summary);
        err << PROGRAM << ": the solver's point does not verify: "
            << run.check.verification.violations.front().description << "; nothing written\n";
        return 1;
    }
    if (run.check.continuation.binding > 0) {
        // A valid allocation, but perhaps only the optimum of a problem
        // tighter than the model's: not what the tool claims to write.
        deliver(out, summary);
        err << PROGRAM << ": " << run.check.continuation.binding
            << " condition(s) that the model drops bind through the continuation of the leisure "
               "term; the point may not be the model's optimum; nothing written\n";
        return 1;
    }
    // Reached only by a point that has converged, verified and has no binding continuation
    // condition. The outputs are the list checked before the solve.
    const OptimumFiles written = write_optimum_files(run, outputs);
    if (!written.error.empty()) {
        deliver(out, summary);
        err << PROGRAM << ": " << written.error << '\n';
        return 1;
    }
    // Warnings go to the error stream and leave the status as it is, so a run with warnings can
    // still end with 0.
    for (const std::string& warning : written.warnings) err << PROGRAM << ": " << warning << '\n';
    std::string text = summary + written.summary;
    for (const std::string& output : outputs) text += "written: " + printable_label(output) + '\n';
    // The files are already in place here, so the message says where the optimum is and only the
    // status tells of the lost summary. The system's reason is added when errno holds one.
    if (!deliver(out, text)) {
        err << PROGRAM << ": the optimum is written to " << printable_label(outputs.front())
            << ", but the summary could not be written to standard output"
            << (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string()) << '\n';
        return 1;
    }
    return 0;
}

}  // namespace

// An error in the arguments is reported even if the usage or the version was also asked for, and
// the usage comes before the version. None of these three cases reads an input file.
int run_optimum(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    const Options options = parse(arguments);
    if (!options.error.empty()) {
        err << usage_error(PROGRAM, options.error) << '\n';
        return 2;
    }
    if (options.help) {
        out << USAGE;
        return 0;
    }
    if (options.version) {
        out << version_text(PROGRAM);
        return 0;
    }
    try {
        return run_checked(options, out, err);
    } catch (const std::bad_alloc&) {
        // Nothing is written before the solve and its checks are complete,
        // and every file is written whole or not at all.
        err << PROGRAM << ": " << OUT_OF_MEMORY << '\n';
        return 1;
    }
}

}  // namespace coupletax
