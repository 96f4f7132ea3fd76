#include "optimum/cli.hpp"

#include <charconv>
#include <fstream>
#include <optional>

#if defined(COUPLETAX_HAVE_ECONOMY_FILE)
#include "economy_file/economy_file.hpp"
#endif
#include "optimum/optimum_run.hpp"
#include "optimum/output.hpp"
#include "optimum/start_file.hpp"

namespace coupletax {

namespace {

// The economy file, or why it cannot be had.
EconomyFile read_model(const std::string& path) {
#if defined(COUPLETAX_HAVE_ECONOMY_FILE)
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
    "  Solves the planning problem of the couples' tax exactly (IPOPT) and writes the\n"
    "  optimum's allocation.\n"
    "  --model FILE   solve the economy of an economy file (TOML; models/README.md):\n"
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
    "                 夫婦の最適所得税_最適解_<name>.csv, in the current directory)\n"
    "  --solver-options FILE\n"
    "                 IPOPT options, one \"name value\" per line, that override the tool's\n"
    "                 own settings (an ipopt.opt in the current directory is not read)\n";

constexpr int MIN_CLASSES = 2;
constexpr int MAX_CLASSES = 200;

struct Options {
    std::optional<std::string> model;
    bool classes_given = false;
    std::optional<std::string> start;
    bool all_pairs = false;
    int classes = 10;
    std::optional<std::string> output;
    std::optional<std::string> solver_options;
    bool help = false;
    std::string error;
};

void take_classes(const std::string& v, Options& options) {
    int n = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec != std::errc{} || end != v.data() + v.size() || n < MIN_CLASSES || n > MAX_CLASSES) {
        options.error = "--classes needs a whole number from 2 to 200, not \"" + v + "\"";
        return;
    }
    options.classes = n;
    options.classes_given = true;
}

void check_combination(Options& options);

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
        if (a == "--help" || a == "-h") {
            options.help = true;
        } else if (a == "--all-pairs") {
            options.all_pairs = true;
        } else if (a == "--start" || a == "--model" || a == "--output" || a == "--solver-options") {
            std::optional<std::string>& target = a == "--start"    ? options.start
                                                 : a == "--model"  ? options.model
                                                 : a == "--output" ? options.output
                                                                   : options.solver_options;
            if (target) options.error = a + " given twice";
            if (const auto v = value(a.c_str()); v && options.error.empty()) target = *v;
        } else if (a == "--classes") {
            if (const auto v = value("--classes")) take_classes(*v, options);
        } else {
            options.error = "unknown argument \"" + a + "\"";
        }
    }
    check_combination(options);
    return options;
}

// Options that cannot go together.
void check_combination(Options& options) {
    if (options.error.empty() && options.model && options.classes_given) {
        options.error = "--classes gives the built-in lines; an economy file has its own classes";
    }
    if (options.error.empty() && !options.model && options.start && options.classes != 10) {
        options.error =
            "--start reads a result file of the 10-class economy; it cannot start "
            "a solve with --classes " +
            std::to_string(options.classes);
    }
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
    OptimumRequest request;
    if (options.model) {
        EconomyFile model = read_model(*options.model);
        if (!model.ok) {
            err << "coupletax-optimum: " << model.error << '\n';
            return 2;
        }
        request.economy = std::move(model.economy);
    }
    const std::string output =
        options.output.value_or(request.economy ? default_output_name(*request.economy)
                                                : default_output_name(options.classes));
    if (is_program_result_name(output)) {
        err << "coupletax-optimum: " << output
            << " is the program's own result file; the optimum is written elsewhere\n";
        return 2;
    }

    request.classes = options.classes;
    request.scope = options.all_pairs ? IncentiveScope::all_pairs
                    : request.economy ? request.economy->scope
                                      : IncentiveScope::neighbours;
    if (options.solver_options) {
        if (!std::ifstream(*options.solver_options)) {
            err << "coupletax-optimum: " << *options.solver_options << ": cannot open\n";
            return 2;
        }
        request.solver.options_file = *options.solver_options;
    }
    std::string start_label = "the linear benchmark's allocation";
    if (options.start) {
        StartFile start = request.economy ? read_start_csv(*options.start, *request.economy)
                                          : read_start_file(*options.start);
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
