#include "optimum/cli.hpp"

#include <charconv>
#include <fstream>
#include <optional>

#include "optimum/optimum_run.hpp"
#include "optimum/output.hpp"
#include "optimum/start_file.hpp"

namespace coupletax {

namespace {

constexpr const char* USAGE =
    "usage: coupletax-optimum [--start FILE] [--all-pairs] [--classes N] [--output FILE]\n"
    "                         [--solver-options FILE]\n"
    "  Solves the planning problem of the couples' tax exactly (IPOPT) and writes the\n"
    "  optimum's allocation.\n"
    "  --start FILE   start from the allocation of a result file (10 classes only) and\n"
    "                 report the share of the attainable gain it reaches\n"
    "  --all-pairs    incentive conditions between all ordered pairs of types, not only\n"
    "                 between neighbours\n"
    "  --classes N    N wage classes per spouse (2..200; default 10, the program's economy);\n"
    "                 for N other than 10 the output is a UTF-8 CSV\n"
    "  --output FILE  where to write (default: 夫婦の最適所得税_最適解.txt, or\n"
    "                 夫婦の最適所得税_最適解_NxN.csv, in the current directory)\n"
    "  --solver-options FILE\n"
    "                 IPOPT options, one \"name value\" per line, that override the tool's\n"
    "                 own settings (an ipopt.opt in the current directory is not read)\n";

constexpr int MIN_CLASSES = 2;
constexpr int MAX_CLASSES = 200;

struct Options {
    std::optional<std::string> start;
    bool all_pairs = false;
    int classes = 10;
    std::optional<std::string> output;
    std::optional<std::string> solver_options;
    bool help = false;
    std::string error;
};

// The number of classes in `text`, or an error.
void parse_classes(const std::string& text, Options& options) {
    int n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc{} || end != text.data() + text.size() || n < MIN_CLASSES ||
        n > MAX_CLASSES) {
        options.error = "--classes needs a whole number from 2 to 200, not \"" + text + "\"";
    } else {
        options.classes = n;
    }
}

Options parse(const std::vector<std::string>& arguments) {
    Options options;
    for (std::size_t k = 0; k < arguments.size() && options.error.empty(); ++k) {
        const std::string& a = arguments[k];
        const auto value = [&](const char* name) -> std::optional<std::string> {
            if (k + 1 >= arguments.size()) {
                options.error = std::string(name) + " needs a value";
                return std::nullopt;
            }
            return arguments[++k];
        };
        // An option with a file name, which may be given once.
        const auto once = [&](std::optional<std::string>& slot) {
            if (slot) options.error = a + " given twice";
            if (const auto v = value(a.c_str()); v && options.error.empty()) slot = *v;
        };
        if (a == "--help" || a == "-h") {
            options.help = true;
        } else if (a == "--all-pairs") {
            options.all_pairs = true;
        } else if (a == "--start") {
            once(options.start);
        } else if (a == "--output") {
            once(options.output);
        } else if (a == "--solver-options") {
            once(options.solver_options);
        } else if (a == "--classes") {
            if (const auto v = value("--classes")) parse_classes(*v, options);
        } else {
            options.error = "unknown argument \"" + a + "\"";
        }
    }
    if (options.error.empty() && options.start && options.classes != 10) {
        options.error =
            "--start reads a result file of the 10-class economy; it cannot start "
            "a solve with --classes " +
            std::to_string(options.classes);
    }
    return options;
}

}  // namespace

int run_optimum(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    const Options options = parse(arguments);
    if (!options.error.empty()) {
        err << "coupletax-optimum: " << options.error << " (see --help)\n";
        return 2;
    }
    if (options.help) {
        out << USAGE;
        return 0;
    }
    const std::string output = options.output.value_or(default_output_name(options.classes));
    if (is_program_result_name(output)) {
        err << "coupletax-optimum: " << output
            << " is the program's own result file; the optimum is written elsewhere\n";
        return 2;
    }

    OptimumRequest request;
    request.classes = options.classes;
    request.scope = options.all_pairs ? IncentiveScope::all_pairs : IncentiveScope::neighbours;
    if (options.solver_options) {
        if (!std::ifstream(*options.solver_options)) {
            err << "coupletax-optimum: " << *options.solver_options << ": cannot open\n";
            return 2;
        }
        request.solver.options_file = *options.solver_options;
    }
    std::string start_label = "the linear benchmark's allocation";
    if (options.start) {
        StartFile start = read_start_file(*options.start);
        if (!start.ok) {
            err << "coupletax-optimum: " << start.error << '\n';
            return 2;
        }
        request.start = std::move(start.allocation);
        start_label = "the allocation of " + *options.start;
    }

    const OptimumRun run = compute_optimum(request);
    out << optimum_summary(run, start_label);
    if (!run.solution.converged) {
        err << "coupletax-optimum: the solver did not converge (" << run.solution.status
            << "); nothing written\n";
        return 1;
    }
    if (!run.check.verified()) {
        err << "coupletax-optimum: the solver's point does not verify: "
            << run.check.verification.violations.front().description << "; nothing written\n";
        return 1;
    }
    if (run.check.continuation.binding > 0) {
        // A valid allocation, but perhaps only the optimum of a problem
        // tighter than the model's: not what the tool claims to write.
        err << "coupletax-optimum: " << run.check.continuation.binding
            << " condition(s) that the model drops bind through the continuation of the leisure "
               "term; the point may not be the model's optimum; nothing written\n";
        return 1;
    }
    if (const std::string error = write_optimum_file(run, output); !error.empty()) {
        err << "coupletax-optimum: " << error << '\n';
        return 1;
    }
    out << "written: " << output << '\n';
    return 0;
}

}  // namespace coupletax
