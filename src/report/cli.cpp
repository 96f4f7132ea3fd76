// The command line of the report tool: arguments, reading, the order in
// which the outputs are produced, and the exit status.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <ostream>

#include "result_file/result_file.hpp"
#include "report/format.hpp"
#include "output/same_file.hpp"
#include "report/report.hpp"
#include "result_file/result_parser.hpp"
#include "report/view.hpp"

namespace coupletax {

namespace {

constexpr const char* PROGRAM = "coupletax-report";

constexpr const char* USAGE =
    "usage: coupletax-report [RESULT_FILE] [--compare OTHER] [--html OUT.html]\n"
    "                        [--csv OUT.csv] [--json OUT.json]\n"
    "Verifies a result file of coupletax (by default the one in the current directory;\n"
    "\"-\" reads standard input) and shows the tax system it implies against the linear\n"
    "benchmark, and against OTHER if given.  --html writes a page with plots and maps,\n"
    "--csv and --json the figures of every type.\n"
    "Exit status: 0 verified, 1 failed verification, 2 a file could not be read\n"
    "or the report could not be written.\n";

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
    std::string error;
};

InputFile input_named(const std::string& name) {
    InputFile f;
    f.from_stdin = name == STDIN_NAME;
    f.path = name;
    f.label = f.from_stdin ? STDIN_LABEL : name;
    return f;
}

// "--name VALUE" or "--name=VALUE"; false when `a` is not this option.
bool take_value(const std::vector<std::string>& arguments, std::size_t& k, const char* name,
                std::string& value, bool& seen, const char* needs, std::string& error) {
    const std::string& a = arguments[k];
    const std::string option(name);
    if (a != option && a.rfind(option + "=", 0) != 0) return false;
    if (seen) {
        error = option + " given twice";
        return true;
    }
    if (a == option) {
        if (k + 1 == arguments.size()) {
            error = option + " needs " + needs;
            return true;
        }
        value = arguments[++k];
    } else {
        value = a.substr(option.size() + 1);
    }
    if (value.empty()) error = option + " needs " + needs;
    seen = true;
    return true;
}

// One of the output options (--html, --csv, --json) with its file name;
// false when `arguments[k]` is none of them.
bool take_output(const std::vector<std::string>& arguments, std::size_t& k, Options& options) {
    for (OutputFile* o : {&options.html, &options.csv, &options.json}) {
        if (take_value(arguments, k, o->option, o->path, o->wanted, o->needs, options.error)) {
            return true;
        }
    }
    return false;
}

Options parse_arguments(const std::vector<std::string>& arguments) {
    Options options;
    bool have_file = false;
    bool only_files = false;
    for (std::size_t k = 0; k < arguments.size() && options.error.empty(); ++k) {
        const std::string& a = arguments[k];
        std::string other_name;
        if (!only_files && a == "--") {
            only_files = true;
        } else if (!only_files && (a == "--help" || a == "-h")) {
            options.help = true;
        } else if (!only_files &&
                   take_value(arguments, k, "--compare", other_name, options.compare,
                              "the name of the result file to compare with", options.error)) {
            if (options.error.empty()) options.other = input_named(other_name);
        } else if (!only_files && take_output(arguments, k, options)) {
            // Taken: the file's name is in its OutputFile, a problem in options.error.
        } else if (!only_files && a.size() > 1 && a[0] == '-') {
            options.error = "unknown option " + printable_label(a);
        } else if (have_file) {
            options.error = "more than one result file given";
        } else {
            options.input = input_named(a);
            have_file = true;
        }
    }
    if (options.error.empty() && options.compare && options.input.from_stdin &&
        options.other.from_stdin) {
        options.error = "standard input (\"-\") can be read only once";
    }
    return options;
}

// An output must not replace a file the run reads, nor another output:
// `coupletax-report --html 夫婦の最適所得税.txt` would otherwise write the
// page over the result file it was asked to check.
std::string output_conflict(const Options& options) {
    std::vector<const OutputFile*> outputs;
    for (const OutputFile* o : {&options.html, &options.csv, &options.json}) {
        if (o->wanted) outputs.push_back(o);
    }
    for (std::size_t k = 0; k < outputs.size(); ++k) {
        const OutputFile& o = *outputs[k];
        const std::filesystem::path path(o.path);
        const auto refuse = [&](const std::string& whose) {
            return printable_label(o.path) + ": refusing to write " + o.what + " (" + o.option +
                   ") over " + whose;
        };
        if (!options.input.from_stdin && same_file(path, options.input.path)) {
            return refuse("the result file being read");
        }
        if (options.compare && !options.other.from_stdin && same_file(path, options.other.path)) {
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

// Writes the whole file or reports why not; a regular file that could not
// be written completely is removed rather than left half-written.
bool write_output(const OutputFile& output, const std::string& bytes, std::ostream& err) {
    std::FILE* out = std::fopen(output.path.c_str(), "wb");
    if (out == nullptr) {
        err << PROGRAM << ": " << printable_label(output.path) << ": cannot create " << output.what
            << ": " << std::strerror(errno) << '\n';
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    const int write_errno = errno;
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed) {
        const int error = written ? errno : write_errno;
        // Only a regular file is ours to remove: never a device such as
        // /dev/full that was named as the output.
        std::error_code ignored;
        if (std::filesystem::is_regular_file(output.path, ignored)) {
            std::remove(output.path.c_str());
        }
        err << PROGRAM << ": " << printable_label(output.path) << ": cannot write " << output.what
            << ": " << std::strerror(error) << '\n';
        return false;
    }
    return true;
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
    const Options options = parse_arguments(arguments);
    if (options.help) {
        errno = 0;
        out << USAGE;
        return finish_summary(out, err, REPORT_VERIFIED);
    }
    if (!options.error.empty()) {
        err << PROGRAM << ": " << options.error << '\n' << USAGE;
        return REPORT_UNUSABLE_INPUT;
    }
    if (const std::string conflict = output_conflict(options); !conflict.empty()) {
        err << PROGRAM << ": " << conflict << '\n';
        return REPORT_UNUSABLE_INPUT;
    }

    const ParsedResult parsed = read_input(options.input, in);
    if (!parsed.ok) {
        err << PROGRAM << ": " << describe_parse_error(options.input.label, parsed.error) << '\n';
        return REPORT_UNUSABLE_INPUT;
    }
    WageTables wages;
    fill_wage_tables(wages);
    const Report report = make_report(wages, parsed.allocation, builtin_benchmark());

    Comparison comparison;
    if (options.compare) {
        const ParsedResult other = read_input(options.other, in);
        if (!other.ok) {
            err << PROGRAM << ": " << describe_parse_error(options.other.label, other.error)
                << '\n';
            return REPORT_UNUSABLE_INPUT;
        }
        comparison = compare_reports(
            report, make_report(wages, other.allocation, builtin_benchmark()), options.other.label);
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
