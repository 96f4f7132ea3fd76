// The command line of the report tool: arguments, reading, the order in
// which the outputs are produced, and the exit status.
#include <cstdio>
#include <filesystem>
#include <ostream>

#include "core/result_file.hpp"
#include "report/format.hpp"
#include "report/report.hpp"
#include "report/result_parser.hpp"
#include "report/view.hpp"

namespace coupletax {

namespace {

constexpr const char* PROGRAM = "coupletax-report";

constexpr const char* USAGE =
    "usage: coupletax-report [RESULT_FILE] [--html OUT.html]\n"
    "Verifies a result file of coupletax (by default the one in the current directory)\n"
    "and shows the tax system it implies against the linear benchmark.\n"
    "Exit status: 0 verified, 1 failed verification, 2 the file could not be read\n"
    "or the report could not be written.\n";

// The default file's name as the summary shows it (UTF-8).
constexpr const char* DEFAULT_LABEL =
    "\xe5\xa4\xab\xe5\xa9\xa6\xe3\x81\xae\xe6\x9c\x80\xe9\x81\xa9\xe6\x89\x80\xe5\xbe\x97"
    "\xe7\xa8\x8e.txt";

struct Options {
    // The name the program writes, in the file system's own encoding.
    std::filesystem::path result_path = RESULT_FILE_NAME;
    std::string result_label = DEFAULT_LABEL;
    std::string html_file;
    bool want_html = false;
    bool help = false;
    std::string error;
};

Options parse_arguments(const std::vector<std::string>& arguments) {
    Options options;
    bool have_file = false;
    bool only_files = false;
    for (std::size_t k = 0; k < arguments.size(); ++k) {
        const std::string& a = arguments[k];
        if (!only_files && a == "--") {
            only_files = true;
        } else if (!only_files && (a == "--help" || a == "-h")) {
            options.help = true;
        } else if (!only_files && (a == "--html" || a.rfind("--html=", 0) == 0)) {
            if (options.want_html) {
                options.error = "--html given twice";
                return options;
            }
            if (a == "--html") {
                if (k + 1 == arguments.size()) {
                    options.error = "--html needs the name of the page to write";
                    return options;
                }
                options.html_file = arguments[++k];
            } else {
                options.html_file = a.substr(7);
            }
            if (options.html_file.empty()) {
                options.error = "--html needs the name of the page to write";
                return options;
            }
            options.want_html = true;
        } else if (!only_files && a.size() > 1 && a[0] == '-') {
            options.error = "unknown option " + printable_label(a);
            return options;
        } else if (have_file) {
            options.error = "more than one result file given";
            return options;
        } else {
            options.result_path = a;
            options.result_label = a;
            have_file = true;
        }
    }
    return options;
}

// Writes the whole page or reports why not; a page that could not be
// written completely is removed rather than left half-written.
bool write_page(const std::string& path, const std::string& page, std::ostream& err) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        err << PROGRAM << ": " << printable_label(path) << ": cannot create the HTML report\n";
        return false;
    }
    const bool written = std::fwrite(page.data(), 1, page.size(), out) == page.size();
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed) {
        std::remove(path.c_str());
        err << PROGRAM << ": " << printable_label(path) << ": cannot write the HTML report\n";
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

}  // namespace

int run_report(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    const Options options = parse_arguments(arguments);
    if (options.help) {
        out << USAGE;
        return REPORT_VERIFIED;
    }
    if (!options.error.empty()) {
        err << PROGRAM << ": " << options.error << '\n' << USAGE;
        return REPORT_UNUSABLE_INPUT;
    }

    const ParsedResult parsed = read_result_file(options.result_path);
    if (!parsed.ok) {
        err << PROGRAM << ": " << describe_parse_error(options.result_label, parsed.error) << '\n';
        return REPORT_UNUSABLE_INPUT;
    }

    WageTables wages;
    fill_wage_tables(wages);
    const Report report = make_report(wages, parsed.allocation, builtin_benchmark());

    // The page first: if it cannot be written, nothing has been printed
    // yet and the run ends with no partial output.
    if (options.want_html &&
        !write_page(options.html_file, render_html(report, options.result_label), err)) {
        return REPORT_UNUSABLE_INPUT;
    }
    out << render_text(report, options.result_label);
    if (options.want_html)
        out << "HTML report written to " << printable_label(options.html_file) << '\n';
    out.flush();
    return report.result.verified() ? REPORT_VERIFIED : REPORT_FAILED_VERIFICATION;
}

}  // namespace coupletax
