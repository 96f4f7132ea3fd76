// The command line of the report tool: arguments, reading, the order in
// which the outputs are produced, and the exit status.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <ostream>

#include <unistd.h>

#include "analysis/format.hpp"
#include "output/command_line.hpp"
#include "output/file_writer.hpp"
#include "output/output_place.hpp"
#include "output/same_file.hpp"
#include "output/write_message.hpp"
#include "report/model_report.hpp"
#include "report/report.hpp"
#include "report/view.hpp"
#include "result_file/result_file.hpp"
#include "result_file/result_parser.hpp"

namespace coupletax {

namespace {

constexpr const char* PROGRAM = "coupletax-report";

constexpr const char* USAGE =
    "usage: coupletax-report [RESULT_FILE] [--compare OTHER] [--html OUT.html]\n"
    "                        [--csv OUT.csv] [--json OUT.json]\n"
    "       coupletax-report --model ECONOMY.toml RESULT.csv [--html OUT.html]\n"
    "       coupletax-report --help | --version\n"
    "Verifies a result file of coupletax (by default the one in the current directory;\n"
    "\"-\" reads standard input) and shows the tax system it implies against the linear\n"
    "benchmark, and against OTHER if given.  --html writes a page with plots and maps,\n"
    "--csv and --json the figures of every type.  With --model, verifies and analyses\n"
    "the optimum's CSV for an economy file against that economy's own benchmark\n"
    "(economy files: man 5 coupletax-economy; the examples are installed in\n"
    "share/coupletax/models beside the tools' bin).\n"
    "Each file is written whole or not at all; a device or a pipe (/dev/null,\n"
    "/dev/stdout) is written to directly; \"-\" is not an output (standard output\n"
    "carries the summary).  Each option at most once.\n"
    "Exit status: 0 verified (or the usage, the version printed), 1 failed\n"
    "verification, 2 unusable arguments, a file could not be read or the report\n"
    "could not be written.\n";

// The default file's name as the summary shows it (UTF-8).
constexpr const char* DEFAULT_LABEL =
    "\xe5\xa4\xab\xe5\xa9\xa6\xe3\x81\xae\xe6\x9c\x80\xe9\x81\xa9\xe6\x89\x80\xe5\xbe\x97"
    "\xe7\xa8\x8e.txt";

constexpr const char* STDIN_NAME = "-";
constexpr const char* STDIN_LABEL = "standard input";

struct InputFile {
    // The name the program writes, in the file system's own encoding.
    std::filesystem::path path = RESULT_FILE_NAME;
    std::string label = DEFAULT_LABEL;
    bool from_stdin = false;
};

// An output file the tool writes besides the summary.
struct OutputFile {
    const char* option;  // "--html"
    const char* what;    // "the HTML page"
    const char* needs;   // "the name of the page to write", when the name is missing
    std::string path;
    bool wanted = false;
};

struct Options {
    InputFile input;
    InputFile other;
    bool compare = false;
    OutputFile html{"--html", "the HTML page", "the name of the page to write", {}, false};
    OutputFile csv{"--csv", "the CSV export", "the name of the CSV file to write", {}, false};
    OutputFile json{"--json", "the JSON export", "the name of the JSON file to write", {}, false};
    bool help = false;
    bool version = false;
    std::string error;
};

InputFile input_named(const std::string& name) {
    InputFile f;
    f.from_stdin = name == STDIN_NAME;
    f.path = name;
    f.label = f.from_stdin ? STDIN_LABEL : name;
    return f;
}

constexpr OptionSpec OPTION_SPECS[] = {
    {"--compare", "the name of the result file to compare with"},
    {"--html", "the name of the page to write"},
    {"--csv", "the name of the CSV file to write"},
    {"--json", "the name of the JSON file to write"},
};

Options parse_arguments(const std::vector<std::string>& arguments) {
    Options options;
    const CommandLine line = parse_command_line(arguments, OPTION_SPECS);
    options.help = line.help;
    options.version = line.version;
    options.error = line.error;
    if (!options.error.empty()) return options;
    if (line.operands.size() > 1) {
        options.error = "more than one result file given";
        return options;
    }
    if (line.operands.size() == 1) options.input = input_named(line.operands.front());
    if (line.has("--compare")) {
        options.compare = true;
        options.other = input_named(line.value_or("--compare", ""));
    }
    for (OutputFile* o : {&options.html, &options.csv, &options.json}) {
        if (!line.has(o->option)) continue;
        o->wanted = true;
        o->path = line.value_or(o->option, "");
        if (options.error.empty()) options.error = standard_output_refused(o->option, o->path);
    }
    if (options.error.empty() && options.compare && options.input.from_stdin &&
        options.other.from_stdin) {
        options.error = "standard input (\"-\") can be read only once";
    }
    return options;
}

// A device or a pipe given as an output (/dev/null, /dev/stdout) is written
// to directly, never replaced: it can be no input's file, and two outputs
// may share it.
bool written_directly(const OutputFile& o) {
    return target_kind(o.path.c_str()) == TargetKind::written_directly;
}

// An output must not replace a file the run reads, nor another output:
// `coupletax-report --html 夫婦の最適所得税.txt` would otherwise write the
// page over the result file it was asked to check.  Standard input is
// compared by what it is open on (`coupletax-report - --html X < X`).
std::string output_conflict(const Options& options) {
    std::vector<const OutputFile*> outputs;
    for (const OutputFile* o : {&options.html, &options.csv, &options.json}) {
        if (o->wanted && !written_directly(*o)) outputs.push_back(o);
    }
    const auto is_input = [](const InputFile& input, const std::filesystem::path& path) {
        return input.from_stdin ? same_file_as_open(STDIN_FILENO, path)
                                : same_file(path, input.path);
    };
    for (std::size_t k = 0; k < outputs.size(); ++k) {
        const OutputFile& o = *outputs[k];
        const std::filesystem::path path(o.path);
        const auto refuse = [&](const std::string& whose) {
            return printable_label(o.path) + ": refusing to write " + o.what + " (" + o.option +
                   ") over " + whose;
        };
        if (is_input(options.input, path)) {
            return refuse(options.input.from_stdin ? "the result file being read (standard input)"
                                                   : "the result file being read");
        }
        if (options.compare && is_input(options.other, path)) {
            return refuse("the file being compared with (--compare)");
        }
        for (std::size_t n = 0; n < k; ++n) {
            if (same_file(path, outputs[n]->path)) {
                return refuse(std::string(outputs[n]->what) + " (" + outputs[n]->option + ")");
            }
        }
    }
    return "";
}

// Where an output cannot go at all, said before anything is read.
std::string output_place_problems(const Options& options) {
    for (const OutputFile* o : {&options.html, &options.csv, &options.json}) {
        if (!o->wanted) continue;
        if (std::string problem = output_place_problem(o->path); !problem.empty()) {
            return problem + " (" + o->option + ")";
        }
    }
    return "";
}

// Writes the whole file through the safe writer or reports why not; an
// earlier file stays as it was.  A directory that could not be synced is a
// warning only.
bool write_output(const OutputFile& output, const std::string& bytes, std::ostream& err) {
    const WriteResult result = write_text_file(bytes, output.path.c_str());
    if (const std::string message = describe_write(result, output.what, output.path);
        !message.empty()) {
        err << PROGRAM << ": " << message << '\n';
    }
    return result.error == WriteError::none;
}

const Benchmark& builtin_benchmark() {
    static const Benchmark benchmark = [] {
        WageTables wages;
        fill_wage_tables(wages);
        return compute_benchmark(wages);
    }();
    return benchmark;
}

ParsedResult read_input(const InputFile& file, std::istream& in) {
    return file.from_stdin ? read_result_stream(in) : read_result_file(file.path);
}

// The summary is the tool's main output: if standard output does not take
// all of it (a closed pipe, a full disk), the run has failed.
int finish_summary(std::ostream& out, std::ostream& err, int status) {
    out.flush();
    if (out) return status;
    err << PROGRAM << ": cannot write the summary to standard output"
        << (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string()) << '\n';
    return REPORT_UNUSABLE_INPUT;
}

}  // namespace

int run_report(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out,
               std::ostream& err) {
    for (const std::string& a : arguments) {
        if (a == "--model") return run_model_report(arguments, out, err);
    }
    const Options options = parse_arguments(arguments);
    if (options.help) {
        errno = 0;
        out << USAGE;
        return finish_summary(out, err, REPORT_VERIFIED);
    }
    if (!options.error.empty()) {
        err << usage_error(PROGRAM, options.error) << '\n';
        return REPORT_UNUSABLE_INPUT;
    }
    if (options.version) {
        errno = 0;
        out << version_text(PROGRAM);
        return finish_summary(out, err, REPORT_VERIFIED);
    }
    if (const std::string problem = output_place_problems(options); !problem.empty()) {
        err << PROGRAM << ": " << problem << '\n';
        return REPORT_UNUSABLE_INPUT;
    }
    // The inputs are read before the outputs are compared with them, so that
    // an input that cannot be reached is reported as what it is, not as a
    // conflict nobody could decide.
    const ParsedResult parsed = read_input(options.input, in);
    if (!parsed.ok) {
        err << PROGRAM << ": " << describe_parse_error(options.input.label, parsed.error) << '\n';
        return REPORT_UNUSABLE_INPUT;
    }
    std::optional<ParsedResult> other;
    if (options.compare) {
        other = read_input(options.other, in);
        if (!other->ok) {
            err << PROGRAM << ": " << describe_parse_error(options.other.label, other->error)
                << '\n';
            return REPORT_UNUSABLE_INPUT;
        }
    }
    if (const std::string conflict = output_conflict(options); !conflict.empty()) {
        err << PROGRAM << ": " << conflict << '\n';
        return REPORT_UNUSABLE_INPUT;
    }
    WageTables wages;
    fill_wage_tables(wages);
    const Report report = make_report(wages, parsed.allocation, builtin_benchmark());

    Comparison comparison;
    if (other) {
        comparison =
            compare_reports(report, make_report(wages, other->allocation, builtin_benchmark()),
                            options.other.label);
    }
    const Comparison* compared = options.compare ? &comparison : nullptr;

    // The files first: if one cannot be written, nothing has been printed
    // yet and the run ends with no partial summary.
    if (options.html.wanted &&
        !write_output(options.html, render_html(report, options.input.label, compared), err)) {
        return REPORT_UNUSABLE_INPUT;
    }
    if (options.csv.wanted && !write_output(options.csv, figures_csv(report.figures, true), err)) {
        return REPORT_UNUSABLE_INPUT;
    }
    if (options.json.wanted &&
        !write_output(options.json, render_json(report, options.input.label, compared), err)) {
        return REPORT_UNUSABLE_INPUT;
    }

    errno = 0;
    out << render_text(report, options.input.label, compared);
    for (const OutputFile* o : {&options.html, &options.csv, &options.json}) {
        if (o->wanted) out << "Wrote " << o->what << " to " << printable_label(o->path) << '\n';
    }
    return finish_summary(out, err,
                          report.result.verified() ? REPORT_VERIFIED : REPORT_FAILED_VERIFICATION);
}

int run_report(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    return run_report(arguments, std::cin, out, err);
}

}  // namespace coupletax
