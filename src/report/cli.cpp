// The command line of the report tool: arguments, reading, the order in
// which the outputs are produced, and the exit status.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <ostream>
#include <sstream>

#include <unistd.h>

#include "analysis/format.hpp"
#include "drawing/figure_pdf.hpp"
#include "drawing/standalone_figure.hpp"
#include "model/linear_benchmark.hpp"
#include "output/command_line.hpp"
#include "output/file_writer.hpp"
#include "output/output_place.hpp"
#include "output/same_file.hpp"
#include "output/write_message.hpp"
#include "report/report.hpp"
#include "report/view.hpp"
#include "result_file/result_file.hpp"
#include "result_file/result_parser.hpp"
#if defined(COUPLETAX_HAVE_ECONOMY_FILE)
#include "analysis/allocation_csv.hpp"
#include "economy_file/economy_file.hpp"
#include "output/input_file.hpp"
#include "report/participation_report.hpp"
#endif

namespace coupletax {

namespace {

constexpr const char* PROGRAM = "coupletax-report";

constexpr const char* USAGE =
    "usage: coupletax-report [RESULT_FILE] [--compare OTHER] [--html OUT.html]\n"
    "                        [--csv OUT.csv] [--json OUT.json] [--figures DIR]\n"
    "       coupletax-report --model ECONOMY.toml RESULT.csv [--compare OTHER.csv]\n"
    "                        [--html OUT.html] [--csv OUT.csv] [--json OUT.json]\n"
    "                        [--figures DIR]\n"
    "       coupletax-report --help | --version\n"
    "Verifies a result file of coupletax (by default the one in the current directory;\n"
    "\"-\" reads standard input) and shows the tax system it implies against the linear\n"
    "benchmark, and against OTHER if given.  --html writes a page with plots and maps,\n"
    "--csv and --json the figures of every type, --figures every figure of the page as\n"
    "a standalone SVG file and, where built with librsvg, a PDF in DIR (made if\n"
    "missing).  With --model, verifies and analyses an allocation's CSV for an economy\n"
    "file (the optimum's, a regime's) against that economy's own benchmark, and\n"
    "against OTHER, an allocation of the same economy (economy files: man 5\n"
    "coupletax-economy; the examples are installed in share/coupletax/models beside\n"
    "the tools' bin).\n"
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

struct InputName {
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
    InputName input;
    bool input_given = false;
    std::string model;  // the economy file, with --model
    bool with_model = false;
    InputName other;
    bool compare = false;
    OutputFile html{"--html", "the HTML page", "the name of the page to write", {}, false};
    OutputFile csv{"--csv", "the CSV export", "the name of the CSV file to write", {}, false};
    OutputFile json{"--json", "the JSON export", "the name of the JSON file to write", {}, false};
    std::string figures;  // --figures DIR
    bool want_figures = false;
    bool help = false;
    bool version = false;
    std::string error;
};

InputName input_named(const std::string& name) {
    InputName f;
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
    {"--model", "the name of the economy file"},
    {"--figures", "the name of the directory for the figures"},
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
    if (line.operands.size() == 1) {
        options.input = input_named(line.operands.front());
        options.input_given = true;
    }
    if (line.has("--model")) {
        options.with_model = true;
        options.model = line.value_or("--model", "");
        if (!options.input_given) {
            options.error = "with --model, give the allocation's CSV file (RESULT.csv)";
            return options;
        }
    }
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
    if (line.has("--figures")) {
        options.want_figures = true;
        options.figures = line.value_or("--figures", "");
        if (options.error.empty() && options.figures.empty()) {
            options.error = "--figures needs the name of the directory for the figures";
        }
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
    const auto is_input = [](const InputName& input, const std::filesystem::path& path) {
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
        if (options.with_model && same_file(path, options.model)) {
            return refuse("the economy file being read (--model)");
        }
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
    if (options.want_figures) {
        std::error_code error;
        const auto status = std::filesystem::status(options.figures, error);
        if (std::filesystem::exists(status) && !std::filesystem::is_directory(status)) {
            return printable_label(options.figures) + ": not a directory (--figures)";
        }
    }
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

// The run with --model: the allocation (and OTHER) read as CSV files of
// the economy file's economy, verified and analysed under its rules.
int run_economy(const Options& options, std::istream& in, std::ostream& out, std::ostream& err);

// Writes one file of a figure through the safe writer.
bool write_figure_file(const std::string& bytes, const std::string& path, std::ostream& err) {
    const WriteResult result = write_text_file(bytes, path.c_str());
    if (const std::string message = describe_write(result, "a figure", path); !message.empty()) {
        err << PROGRAM << ": " << message << '\n';
    }
    return result.error == WriteError::none;
}

// Every figure of the page, each to DIR/<its id>.svg and, where this build
// draws PDF, DIR/<its id>.pdf, through the safe writer; the directory is
// made if it is missing.  The number of figures is put in `written`.
bool write_figures(const Options& options, const std::string& page, std::ostream& err,
                   std::size_t& written) {
    std::error_code error;
    std::filesystem::create_directories(options.figures, error);
    if (error) {
        err << PROGRAM << ": " << printable_label(options.figures)
            << ": cannot make the directory for the figures (--figures): " << error.message()
            << '\n';
        return false;
    }
    const std::filesystem::path directory(options.figures);
    for (const StandaloneFigure& figure : standalone_figures(page)) {
        if (!write_figure_file(figure.svg, (directory / figure_file_name(figure)).string(), err)) {
            return false;
        }
        if (figure_pdf_available()) {
            std::string problem;
            const std::string pdf = figure_pdf(figure, problem);
            const std::string path = (directory / figure_file_name(figure, ".pdf")).string();
            if (pdf.empty()) {
                err << PROGRAM << ": " << printable_label(path)
                    << ": cannot draw the figure as PDF: " << problem << '\n';
                return false;
            }
            if (!write_figure_file(pdf, path, err)) return false;
        }
        ++written;
    }
    return true;
}

// The summary's last line for --figures, saying once whether the figures
// are there as PDF too.
std::string figures_line(const Options& options, std::size_t written) {
    return "Wrote " + std::to_string(written) + " figures to " + printable_label(options.figures) +
           (figure_pdf_available() ? " as SVG and PDF\n"
                                   : " as SVG (no PDF: this build was made without librsvg)\n");
}

ParsedResult read_input(const InputName& file, std::istream& in) {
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

// What one run writes, each made only where it is wanted: the page (also
// the source of --figures), the CSV and JSON exports, and the summary.
struct Outputs {
    std::function<std::string()> page;
    std::function<std::string()> csv;
    std::function<std::string()> json;
    std::function<std::string()> summary;
    bool verified = false;
};

// The files first, so that if one cannot be written nothing has been
// printed yet and the run ends with no partial summary; then the summary.
int write_outputs(const Options& options, const Outputs& outputs, std::ostream& out,
                  std::ostream& err) {
    std::string page;
    if (options.html.wanted || options.want_figures) page = outputs.page();
    if (options.html.wanted && !write_output(options.html, page, err)) {
        return REPORT_UNUSABLE_INPUT;
    }
    std::size_t figures = 0;
    if (options.want_figures && !write_figures(options, page, err, figures)) {
        return REPORT_UNUSABLE_INPUT;
    }
    if (options.csv.wanted && !write_output(options.csv, outputs.csv(), err)) {
        return REPORT_UNUSABLE_INPUT;
    }
    if (options.json.wanted && !write_output(options.json, outputs.json(), err)) {
        return REPORT_UNUSABLE_INPUT;
    }
    errno = 0;
    out << outputs.summary();
    for (const OutputFile* o : {&options.html, &options.csv, &options.json}) {
        if (o->wanted) out << "Wrote " << o->what << " to " << printable_label(o->path) << '\n';
    }
    if (options.want_figures) out << figures_line(options, figures);
    return finish_summary(out, err,
                          outputs.verified ? REPORT_VERIFIED : REPORT_FAILED_VERIFICATION);
}

// The outputs of one report, of any economy.
int write_report(const Options& options, const Report& report, const AllocationComparison* compared,
                 std::ostream& out, std::ostream& err) {
    const std::string& label = options.input.label;
    return write_outputs(
        options,
        {[&] { return render_html(report, label, compared); },
         [&] { return figures_csv(report.result.figures, true); },
         [&] { return render_json(report, label, compared); },
         [&] { return render_text(report, label, compared); }, report.result.verified()},
        out, err);
}

}  // namespace

int run_report(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out,
               std::ostream& err) {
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
    if (options.with_model) return run_economy(options, in, out, err);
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
    const Report report = make_report(wages, parsed.allocation, program_benchmark());
    std::optional<AllocationComparison> comparison;
    if (other) {
        comparison =
            compare_reports(report, make_report(wages, other->allocation, program_benchmark()),
                            options.other.label);
    }
    return write_report(options, report, comparison ? &*comparison : nullptr, out, err);
}

int run_report(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    return run_report(arguments, std::cin, out, err);
}

namespace {

#if defined(COUPLETAX_HAVE_ECONOMY_FILE)

// The bytes of an allocation CSV (at most MAX_ALLOCATION_CSV_BYTES, a
// regular file or standard input), or "" with the reason in `problem`.
std::string input_bytes(const InputName& file, std::istream& in, std::string& problem) {
    if (file.from_stdin) {
        std::ostringstream bytes;
        bytes << in.rdbuf();
        if (bytes.str().size() > MAX_ALLOCATION_CSV_BYTES) {
            problem = printable_label(file.label) + ": is more than the " +
                      size_text(MAX_ALLOCATION_CSV_BYTES) + " an allocation file may have";
            return "";
        }
        return bytes.str();
    }
    InputFile read = read_input_file(file.path.string(), MAX_ALLOCATION_CSV_BYTES);
    if (!read.ok) {
        problem = printable_label(file.label) + ": " + read.problem;
        return "";
    }
    return std::move(read.bytes);
}

// The allocation's file and, with --compare, OTHER's, each read with
// `parse(bytes, label)` into a file that says whether it is `ok` or its
// `error`; false, after one line on `err`, where one cannot be read or an
// output would replace an input.
template <typename File, typename Parse>
bool read_allocations(const Options& options, std::istream& in, std::ostream& err,
                      const Parse& parse, std::optional<File>& file, std::optional<File>& other) {
    const auto read = [&](const InputName& name, std::optional<File>& into) {
        std::string problem;
        const std::string bytes = input_bytes(name, in, problem);
        if (!problem.empty()) {
            err << PROGRAM << ": " << problem << '\n';
            return false;
        }
        into = parse(bytes, printable_label(name.label));
        if (!into->ok) {
            err << PROGRAM << ": " << into->error << '\n';
            return false;
        }
        return true;
    };
    if (!read(options.input, file)) return false;
    if (options.compare && !read(options.other, other)) return false;
    if (const std::string conflict = output_conflict(options); !conflict.empty()) {
        err << PROGRAM << ": " << conflict << '\n';
        return false;
    }
    return true;
}

// An economy with a participation margin: the optimum's CSV of working and
// non-working bundles (report/participation_report.hpp).
int run_participation(const Options& options, const Economy& economy, std::istream& in,
                      std::ostream& out, std::ostream& err) {
    std::optional<ParticipationCsv> file;
    std::optional<ParticipationCsv> other_file;
    const auto parse = [&](const std::string& bytes, const std::string& label) {
        return read_participation_csv(bytes, label, economy);
    };
    if (!read_allocations(options, in, err, parse, file, other_file)) return REPORT_UNUSABLE_INPUT;
    const ParticipationAnalysis analysis = analyse_participation(*file);
    std::optional<ParticipationComparison> comparison;
    if (other_file) {
        comparison = compare_participation(analysis, analyse_participation(*other_file),
                                           options.other.label);
    }
    const ParticipationComparison* compared = comparison ? &*comparison : nullptr;
    const ParticipationGrid& g = file->allocation;
    const std::string& label = options.input.label;
    return write_outputs(options,
                         {[&] { return render_participation_html(analysis, g, label, compared); },
                          [&] { return participation_figures_csv(analysis, g); },
                          [&] { return render_participation_json(analysis, g, label, compared); },
                          [&] { return render_participation_report(analysis, g, label, compared); },
                          analysis.verified()},
                         out, err);
}

int run_economy(const Options& options, std::istream& in, std::ostream& out, std::ostream& err) {
    const EconomyFile economy = read_economy_file(options.model);
    if (!economy.ok) {
        err << PROGRAM << ": " << economy.error << '\n';
        return REPORT_UNUSABLE_INPUT;
    }
    if (economy.economy.wife_cost) return run_participation(options, economy.economy, in, out, err);
    std::optional<AllocationCsv> file;
    std::optional<AllocationCsv> other_file;
    const auto parse = [&](const std::string& bytes, const std::string& label) {
        return read_allocation_csv(bytes, label, economy.economy);
    };
    if (!read_allocations(options, in, err, parse, file, other_file)) return REPORT_UNUSABLE_INPUT;
    // The economy's own benchmark, and every allocation of it held to the
    // economy file's rules.
    const AnalysisRules rules = economy_file_analysis(economy.economy);
    const Benchmark benchmark = analyse_benchmark(linear_benchmark(economy.economy), rules);
    const Report report = make_report(file->allocation, rules, benchmark);
    std::optional<AllocationComparison> comparison;
    if (other_file) {
        comparison = compare_reports(report, make_report(other_file->allocation, rules, benchmark),
                                     options.other.label);
    }
    return write_report(options, report, comparison ? &*comparison : nullptr, out, err);
}

#else

int run_economy(const Options& options, std::istream&, std::ostream&, std::ostream& err) {
    err << PROGRAM << ": " << printable_label(options.model)
        << ": economy files need toml++, which this build was made without\n";
    return REPORT_UNUSABLE_INPUT;
}

#endif

}  // namespace

}  // namespace coupletax
