/*
 * Turns the command line into one of four actions on a sweep file: run all points, solve one,
 * merge the solved ones, or count them. parse fills an Options and stops at the first error;
 * run_sweep then checks the sweep, the economies and the folder in that order, so that unusable
 * input ends with status 2 before any solving starts. A full run hands the points to run_points
 * and then gathers them with the same merge that --merge uses. Diagnostics and progress go to err,
 * while the usage, version and count go to out.
 */
#include "sweep/cli.hpp"

#include <unistd.h>

#include <charconv>
#include <optional>

#include "output/command_line.hpp"
#include "output/printable_name.hpp"
#include "sweep/point_economy.hpp"
#include "sweep/point_solve.hpp"
#include "sweep/runner.hpp"
#include "sweep/sweep_folder.hpp"
#include "sweep/sweep_page.hpp"
#include "sweep/sweep_table.hpp"

namespace coupletax {

namespace {

// Used for the usage and version texts; the other messages below spell the name out, so a change
// of name must reach them too.
constexpr const char* PROGRAM = "coupletax-sweep";

// Options and exit statuses are repeated here by hand and must be kept in step with parse_argument
// and run_sweep.
constexpr const char* USAGE =
    "usage: coupletax-sweep SWEEP [--output DIR] [--workers N] [--cold]\n"
    "       coupletax-sweep SWEEP --point K [--output DIR] [--cold]\n"
    "       coupletax-sweep SWEEP --merge [--output DIR]\n"
    "       coupletax-sweep SWEEP --count\n"
    "       coupletax-sweep --help | --version\n"
    "  Solves the exact optimum of every point of a sweep file (a base economy file and\n"
    "  one or two of its numbers with their values) and gathers one row of figures per\n"
    "  point into DIR/sweep.csv, DIR/sweep.json and the page DIR/sweep.html (sweep\n"
    "  files: man 5 coupletax-sweep; examples in share/coupletax/models/sweeps beside\n"
    "  the tools' bin).\n"
    "  --output DIR   the folder of the points (default: the sweep file's name without\n"
    "                 .sweep.toml or .toml, followed by _sweep, in the current directory)\n"
    "  --workers N    points solved at once, each in its own process (default: the\n"
    "                 processors this process may use)\n"
    "  --cold         start every solve from its linear benchmark, not from the optimum\n"
    "                 of the nearest point already solved\n"
    "  --point K      solve point K (0 .. count - 1) alone into DIR, for a job array\n"
    "  --merge        gather the points in DIR into the table and the page\n"
    "  --count        print the number of points\n"
    "  Exit status: 0 every point solved (or the count, the usage, the version\n"
    "  printed), 1 a point failed or is missing, 2 unusable arguments, sweep file or\n"
    "  folder, 130 interrupted (the solved points are kept; run it again for the\n"
    "  rest).\n";

// As the default, run also stands for "no mode chosen yet", which set_mode relies on; no option
// selects it.
enum class Mode { run, point, merge, count };

// Meaningful only while error is empty. An empty sweep and 0 workers mean "not given", so neither
// is accepted as a real value.
struct Options {
    std::string sweep;
    std::optional<std::string> output;
    Mode mode = Mode::run;
    std::size_t point = 0;
    int workers = 0;
    bool cold = false;
    bool help = false;
    bool version = false;
    std::string error;
};

// The whole text must be a number: "12x" parses as far as 12 but is refused because the end is not
// reached. from_chars also refuses leading spaces, a plus sign and values out of range, and a
// minus sign when Number is unsigned. The value may already be changed when the result is false,
// so callers must then report an error.
template <typename Number>
bool whole_number(const std::string& text, Number& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size();
}

void set_mode(Options& options, Mode mode) {
    // Any second mode is refused, even the same one again, as in "--merge --merge".
    if (options.mode != Mode::run) {
        options.error = "--point, --merge and --count exclude each other";
    }
    options.mode = mode;
}

// The argument at k (and its value, which moves k on), in the tools' one
// grammar: --name VALUE or --name=VALUE, a switch without a value.
void parse_argument(const std::vector<std::string>& arguments, std::size_t& k, Options& options) {
    const std::string& argument = arguments[k];
    // A bare "--" does not count as a long option here; it ends up among the unknown options
    // because it starts with a dash.
    const bool option = argument.size() > 2 && argument.compare(0, 2, "--") == 0;
    const std::size_t equals = option ? argument.find('=') : std::string::npos;
    // Only long options are split, at their first '='. "--output=a=b" gives the name "--output"
    // and the value "a=b", while a sweep file called "a=b.toml" stays whole.
    const std::string a = argument.substr(0, equals);
    // Looks after the '=' first, then takes the next argument as it stands, even one that starts
    // with a dash. Moving k, which belongs to the loop in parse, keeps that argument from being
    // read again as an option. An empty or absent value sets the error.
    const auto value = [&](const char* name) -> std::optional<std::string> {
        std::string v;
        if (equals != std::string::npos) {
            v = argument.substr(equals + 1);
        } else if (k + 1 < arguments.size()) {
            v = arguments[++k];
        }
        if (v.empty()) {
            options.error = std::string(name) + " needs a value";
            return std::nullopt;
        }
        return v;
    };
    const bool is_switch = a == "--help" || a == "-h" || a == "--version" || a == "--cold" ||
                           a == "--merge" || a == "--count";
    // Tested before the switches themselves, so that "--cold=no" is refused instead of turning the
    // option on.
    if (is_switch && equals != std::string::npos) {
        options.error = a + " takes no value";
    } else if (a == "--help" || a == "-h") {
        options.help = true;
    } else if (a == "--version") {
        options.version = true;
    } else if (a == "--cold") {
        options.cold = true;
    } else if (a == "--merge") {
        set_mode(options, Mode::merge);
    } else if (a == "--count") {
        set_mode(options, Mode::count);
    } else if (a == "--output") {
        if (options.output) options.error = "--output given twice";
        // The value is read even after a repeat has been found, but stored only while there is no
        // error.
        if (const auto v = value("--output"); v && options.error.empty()) options.output = *v;
    } else if (a == "--point") {
        set_mode(options, Mode::point);
        const auto v = value("--point");
        // Checking the error first keeps a complaint about clashing modes from being replaced by
        // one about the number. The upper bound is tested in run_sweep, once the sweep has been
        // read.
        if (v && options.error.empty() && !whole_number(*v, options.point)) {
            options.error = "--point needs a point number, not \"" + printable_label(*v) + "\"";
        }
    } else if (a == "--workers") {
        const auto v = value("--workers");
        // The number is signed, so "-3" parses and is caught by the range. Refusing 0 keeps it
        // free to mean "not given".
        if (v &&
            (!whole_number(*v, options.workers) || options.workers < 1 || options.workers > 1024)) {
            options.error = "--workers needs a whole number from 1 to 1024, not \"" +
                            printable_label(*v) + "\"";
        }
    } else if (!a.empty() && a[0] == '-') {
        options.error = unknown_option(a);
    } else if (options.sweep.empty()) {
        options.sweep = argument;
    } else {
        options.error = "one sweep file at a time (\"" + printable_label(options.sweep) +
                        "\" and \"" + printable_label(argument) + "\")";
    }
}

// An error takes precedence over help and version: "--help --bogus" reports the unknown option.
// Help and version only lift the need for a sweep file.
Options parse(const std::vector<std::string>& arguments) {
    Options options;
    for (std::size_t k = 0; k < arguments.size() && options.error.empty(); ++k) {
        parse_argument(arguments, k, options);
    }
    if (options.error.empty() && !options.help && !options.version && options.sweep.empty()) {
        options.error = "no sweep file given";
    }
    // Tested after the loop so that the order of the arguments does not matter: "--workers 4
    // --count" and "--count --workers 4" are both refused.
    if (options.error.empty() && options.workers > 0 && options.mode != Mode::run) {
        options.error = "--workers is for a run of the whole sweep";
    }
    return options;
}

// The directory part is dropped, so the folder lands in the current directory, not beside the
// sweep file.
std::filesystem::path default_folder(const std::filesystem::path& sweep_file) {
    std::string stem = sweep_file.filename().string();
    // The order matters: "tax.sweep.toml" loses ".toml", then ".sweep", and gives "tax_sweep". In
    // the other order ".sweep" would not yet be at the end and would stay. A name that is nothing
    // but an ending is kept, so the stem is never empty because of this loop.
    for (const std::string ending : {".toml", ".sweep"}) {
        if (stem.size() > ending.size() && stem.substr(stem.size() - ending.size()) == ending) {
            stem.resize(stem.size() - ending.size());
        }
    }
    return stem + "_sweep";
}

// Writes the table and the page; the status of the merge.
int merge(const Sweep& sweep, const std::filesystem::path& folder, std::ostream& err) {
    const Gathered gathered = gather_rows(sweep, folder);
    // All three texts are built before the first is written, because the list is complete before
    // the loop starts. If a write fails, the files before it have already been written and stay.
    for (const auto& [name, text] :
         {std::pair<const char*, std::string>{"sweep.csv", table_csv(sweep, gathered.rows)},
          {"sweep.json", table_json(gathered.rows)},
          {"sweep.html", render_sweep_page(sweep, gathered)}}) {
        if (std::string error = write_file(folder / name, text); !error.empty()) {
            err << "coupletax-sweep: " << error << '\n';
            return 1;
        }
    }
    // Failed points have rows too. With 10 points, 9 rows and 2 of them failed, 7 are solved and
    // the status is 1.
    const std::size_t solved = gathered.rows.size() - gathered.failed;
    err << "merged " << gathered.rows.size() << " of " << sweep.points() << " points into "
        << (folder / "sweep.csv").string() << ", sweep.json and sweep.html: " << solved
        << " solved, " << gathered.failed << " failed";
    if (!gathered.missing.empty()) {
        err << ", " << gathered.missing.size() << " missing (first: point "
            << gathered.missing.front() << ")";
    }
    for (const std::size_t p : gathered.unreadable)
        err << "; point " << p << "'s row does not read";
    for (const std::size_t p : gathered.misplaced) {
        err << "; " << point_file_name(p, PointFile::row) << " is not point " << p
            << "'s row (its point or values differ), left out";
    }
    err << '\n';
    // Compared with the points of the sweep, not with the rows gathered, so a missing point also
    // gives status 1.
    return solved == sweep.points() ? 0 : 1;
}

}  // namespace

// Returns the exit status of the program. The steps go from cheap to costly, and the folder is
// claimed only after everything about the sweep has been accepted.
int run_sweep(const std::vector<std::string>& arguments, const std::filesystem::path& executable,
              std::ostream& out, std::ostream& err) {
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
    SweepRead read = read_sweep_file(options.sweep);
    if (!read.sweep) {
        err << "coupletax-sweep: " << read.error << '\n';
        return 2;
    }
    // Refers into read, which therefore has to live until the function returns.
    const Sweep& sweep = *read.sweep;
    // The file and every value are checked; the points' economies are built
    // only where they are needed: none for --count, its own for --point (a
    // job array's task does not build every other task's), all of them
    // before a run or a merge.
    if (options.mode == Mode::count) {
        out << sweep.points() << '\n';
        return 0;
    }
    // Must come before check_point_economy, which is given this index. A sweep of 12 points
    // accepts 0 to 11.
    if (options.mode == Mode::point && options.point >= sweep.points()) {
        err << "coupletax-sweep: --point " << options.point << " is not a point of "
            << printable_label(options.sweep) << " (0 to " << sweep.points() - 1 << ")\n";
        return 2;
    }
    const std::string economy_error = options.mode == Mode::point
                                          ? check_point_economy(sweep, options.point)
                                          : check_point_economies(sweep);
    if (!economy_error.empty()) {
        err << "coupletax-sweep: " << printable_label(options.sweep) << ": " << economy_error
            << '\n';
        return 2;
    }
    const std::filesystem::path folder =
        options.output ? std::filesystem::path(*options.output) : default_folder(options.sweep);
    // Merging works on a folder that should already hold points, so it is only checked; both kinds
    // of solving claim it. No point is solved and no table written before this succeeds.
    const std::string folder_error =
        options.mode == Mode::merge ? check_folder(sweep, folder) : claim_folder(sweep, folder);
    if (!folder_error.empty()) {
        err << "coupletax-sweep: " << folder_error << '\n';
        return 2;
    }
    const StartRule start = options.cold ? StartRule::cold : StartRule::nearest_solved;
    switch (options.mode) {
        case Mode::point: {
            // A worker of this program's own run holds its point's lock
            // through its parent; a job array's task takes it itself, and
            // waits for a task of a resubmission that holds it.
            std::optional<FolderLock> lock;
            if (!started_by_run()) {
                // The lock is declared outside the if so that it lasts until the case is left;
                // solve_point finishes before it is destroyed.
                lock.emplace(point_lock_path(folder, options.point), FolderLock::Wait::yes);
                if (!lock->held()) {
                    err << "coupletax-sweep: cannot lock point " << options.point << " in "
                        << folder.string() << ": " << lock->problem() << '\n';
                    return 1;
                }
            }
            return solve_point(sweep, folder, options.point, start, out);
        }
        case Mode::merge:
            return merge(sweep, folder, err);
        // A count has already returned above; it is listed to keep the switch complete. Only a
        // full run goes on below.
        case Mode::count:
        case Mode::run:
            break;
    }
    RunOptions run;
    run.executable = executable;
    run.folder = folder;
    run.workers = options.workers > 0 ? options.workers : available_processors();
    run.start = start;
    // Depends on standard error being a terminal, whatever stream the caller passed as err.
    run.progress_in_place = isatty(STDERR_FILENO) != 0;
    err << sweep.points() << " points, " << run.workers << " worker"
        << (run.workers == 1 ? "" : "s") << ", into " << folder.string() << '\n';
    const RunOutcome outcome = run_points(sweep, run, err);
    if (outcome.interrupted) {
        err << "coupletax-sweep: interrupted; " << outcome.solved << " of " << sweep.points()
            << " points are solved; run it again to solve the rest\n";
        // The points solved so far are still gathered, but the merge's status is dropped: the
        // result stays 130, the usual 128 plus the number of SIGINT, 2.
        merge(sweep, folder, err);
        return 130;
    }
    // Merged in a statement of its own, because inside the || below a failed point would skip it
    // and leave no table.
    const int merged = merge(sweep, folder, err);
    return outcome.failed > 0 || merged != 0 ? 1 : 0;
}

}  // namespace coupletax
