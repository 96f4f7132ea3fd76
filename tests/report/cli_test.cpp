// The command line and the executable: arguments, outputs that must never
// replace an input, the exports, standard input, and a summary that
// standard output does not take.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <streambuf>

#include "report_fixtures.hpp"
#include "result_file/result_parser.hpp"

// Exercises the report tool in two ways: through the run helper or run_report, which hand back the
// status and both output texts, and as the built executable started by a shell or posix_spawn,
// where redirections, exit statuses and signals come into play. Tests that need files build them
// in a scratch directory of their own, mostly from program_result_bytes(). The refusal tests take
// a snapshot of that directory before the tool starts and compare it afterwards, so whatever a
// test itself creates must be in place before the snapshot or removed before the comparison. The
// environ declared here is what the closed-pipe test passes on to its child process.
extern char** environ;

namespace coupletax {
namespace {

using testing::builtin_improved_run;
using testing::count_of;
using testing::exit_status_of;
using testing::program_result_bytes;
using testing::read_bytes;
using testing::run;
using testing::RunResult;
using testing::snapshot;
using testing::TemporaryDirectory;
using testing::write_allocation;
using testing::write_bytes;

TEST(ReportCommandLine, RejectsBadArgumentsWithoutReading) {
    const TemporaryDirectory dir;
    // None of the files named here exist, so a run that tried to open one before checking its
    // arguments would give another message. The table also settles how values are taken: "--json="
    // is an empty name and does not borrow the a.txt after it, and a repeated --json is an error,
    // not a case of the last one winning.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--html"}, "coupletax-report: --html needs the name of the page to write"},
        {{"a.txt", "b.txt"}, "coupletax-report: more than one result file given"},
        {{"--pdf", "x"}, "coupletax-report: unknown option --pdf"},
        {{"--csv"}, "coupletax-report: --csv needs the name of the CSV file to write"},
        {{"--json=", "a.txt"}, "coupletax-report: --json needs the name of the JSON file to write"},
        {{"--json", "a", "--json", "b"}, "coupletax-report: --json given twice"},
        {{"--compare"},
         "coupletax-report: --compare needs the name of the result file to compare "
         "with"},
        {{"-", "--compare", "-"}, "coupletax-report: standard input (\"-\") can be read only once"},
    };
    for (const auto& [arguments, expected] : cases) {
        SCOPED_TRACE(expected);
        const RunResult r = run(arguments);
        EXPECT_EQ(r.status, REPORT_UNUSABLE_INPUT);
        EXPECT_EQ(r.out, "");
        // One line, in the wording every tool uses for a usage error.
        EXPECT_EQ(r.err, expected + "; try 'coupletax-report --help'\n");
    }
}

TEST(ReportCommandLine, VersionAndUsageWithItsExitStatuses) {
    const RunResult version = run({"--version"});
    EXPECT_EQ(version.status, REPORT_VERIFIED);
    // regex_match has to cover the entire output: one line with a three-part version and a commit
    // that is either exactly 12 lowercase hexadecimal digits or the word unknown.
    EXPECT_TRUE(
        std::regex_match(version.out, std::regex("coupletax-report [0-9]+\\.[0-9]+\\.[0-9]+ "
                                                 "\\(commit ([0-9a-f]{12}|unknown)\\)\n")))
        << version.out;
    EXPECT_EQ(version.err, "");
    const RunResult help = run({"--help"});
    EXPECT_EQ(help.status, REPORT_VERIFIED);
    EXPECT_NE(help.out.find("Exit status: 0 verified"), std::string::npos) << help.out;
    // A usage error of the --model form is worded alike.
    const RunResult model = run({"--model", "economy.toml"});
    EXPECT_EQ(model.status, REPORT_UNUSABLE_INPUT);
    EXPECT_EQ(model.err,
              "coupletax-report: with --model, give the allocation's CSV file (RESULT.csv); try "
              "'coupletax-report --help'\n");
}

TEST(ReportCommandLine, PageThatCannotBeWrittenLeavesNoReport) {
    const TemporaryDirectory dir;
    const std::filesystem::path result = dir.path() / "result.txt";
    write_bytes(result, program_result_bytes());
    // The directory "missing" is never created, so the page cannot be opened although the input is
    // good. The empty standard output checked below means the summary must not be printed when the
    // page fails.
    const std::string page = (dir.path() / "missing" / "report.html").string();
    const RunResult r = run({result.string(), "--html", page});
    EXPECT_EQ(r.status, REPORT_UNUSABLE_INPUT);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "coupletax-report: " + page + ": the directory " +
                         (dir.path() / "missing").string() + " does not exist (--html)\n");
}

// A message names the real cause: an input that cannot be reached is not
// "an output over the input", and a name that is not UTF-8 (a Shift_JIS
// name from an archive made on Windows) is shown with its bytes escaped, so
// that the summary and the page stay valid UTF-8.
TEST(ReportCommandLine, MessagesNameTheRealCauseAndEscapeWhatIsNotUtf8) {
    const TemporaryDirectory dir;
    // 5,004 characters are more than a file name may have, so opening it fails for its length and
    // not because the file is absent.
    const std::string unreachable = std::string(5000, 'x') + ".txt";
    const RunResult r = run({unreachable, "--html", (dir.path() / "page.html").string()});
    EXPECT_EQ(r.status, REPORT_UNUSABLE_INPUT);
    EXPECT_NE(r.err.find(": cannot open: File name too long"), std::string::npos) << r.err;
    // The page does not exist yet either. Two paths that both fail to resolve must not be taken
    // for the same file, which would show up here as a refusal.
    EXPECT_EQ(r.err.find("refusing"), std::string::npos) << r.err;

    const std::filesystem::path shift_jis = dir.path() / "\x95\x76\x95\x77.txt";  // 夫婦
    write_bytes(shift_jis, program_result_bytes());
    const std::filesystem::path page = dir.path() / "page.html";
    const RunResult named = run({shift_jis.string(), "--html", page.string()});
    ASSERT_EQ(named.status, REPORT_VERIFIED) << named.err;
    // Of the four bytes 95 76 95 77, the second and fourth are plain ASCII "v" and "w" and stay as
    // they are; only 95 is written out, so the name reads \x95v\x95w.txt.
    const std::string shown = (dir.path() / "\\x95v\\x95w.txt").string();
    EXPECT_EQ(named.out.rfind("coupletax report on " + shown + "\n", 0), 0U) << named.out;
    EXPECT_NE(read_bytes(page).find(shown), std::string::npos);
    // This looks for the raw byte, which can also occur inside valid UTF-8: U+2015, for example,
    // is E2 80 95. The check therefore holds only while the page uses no such character.
    EXPECT_EQ(read_bytes(page).find("\x95"), std::string::npos);
}

// `coupletax-report --html 夫婦の最適所得税.txt` once wrote the page over the
// file it was to check.  No output may replace an input, under any name,
// nor another output; the run stops before it reads or writes anything.
TEST(ReportCommandLine, RefusesEveryOutputThatIsAnInputOrAnotherOutput) {
    const TemporaryDirectory dir;
    const std::filesystem::path d = dir.path();
    write_bytes(d / "result.txt", program_result_bytes());
    write_bytes(d / "other.txt", program_result_bytes());
    // Neither link can be recognised by comparing path text: the symbolic link has to be followed,
    // and the hard link is a second, equal name that only the file's identity gives away.
    std::filesystem::create_symlink(d / "result.txt", d / "link.txt");
    std::filesystem::create_hard_link(d / "other.txt", d / "hard.txt");
    const std::string result = (d / "result.txt").string();
    const std::string other = (d / "other.txt").string();
    // Each message names the output as it was typed, then its option, then what it would
    // overwrite. In the last case neither output exists yet, so there is no file identity to
    // compare: "sub/../out" has to be reduced to "out" by its path.
    const struct {
        std::vector<std::string> arguments;
        std::string expected;
    } cases[] = {
        {{result, "--html", result},
         result + ": refusing to write the HTML page (--html) over the result file being read"},
        {{result, "--csv", (d / "link.txt").string()},
         (d / "link.txt").string() +
             ": refusing to write the CSV export (--csv) over the result file being read"},
        {{"--json", (d / "." / "result.txt").string(), result},
         (d / "." / "result.txt").string() +
             ": refusing to write the JSON export (--json) over the result file being read"},
        {{result, "--compare", other, "--html", (d / "hard.txt").string()},
         (d / "hard.txt").string() +
             ": refusing to write the HTML page (--html) over the file being compared with "
             "(--compare)"},
        {{result, "--html", (d / "out").string(), "--json", (d / "sub" / ".." / "out").string()},
         (d / "sub" / ".." / "out").string() +
             ": refusing to write the JSON export (--json) over the HTML page (--html)"},
    };
    // Needed for "sub/.." to resolve in the last case, and made before the snapshot so that it
    // does not count as a change.
    std::filesystem::create_directory(d / "sub");
    const auto before = snapshot(d);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        const RunResult r = run(c.arguments);
        EXPECT_EQ(r.status, REPORT_UNUSABLE_INPUT);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "coupletax-report: " + c.expected + "\n");
        // Compared after every case against the one snapshot, so a stray file is reported under
        // the case that left it.
        EXPECT_EQ(snapshot(d), before) << "nothing written, nothing changed";
    }
}

TEST(ReportCommandLine, WritesTheExportsAndSaysSo) {
    const TemporaryDirectory dir;
    const std::filesystem::path result = dir.path() / "result.txt";
    const std::filesystem::path csv = dir.path() / "figures.csv";
    const std::filesystem::path json = dir.path() / "figures.json";
    const std::filesystem::path page = dir.path() / "page.html";
    write_bytes(result, program_result_bytes());
    const RunResult r = run({result.string(), "--csv", csv.string(), "--json=" + json.string(),
                             "--html", page.string()});
    ASSERT_EQ(r.status, REPORT_VERIFIED) << r.err;
    // The expected files are built by calling the same parser, report and rendering functions
    // directly. What is tested is that the command line passes the right report and input name to
    // each export, not the figures themselves.
    const ParsedResult parsed = parse_result_text(program_result_bytes());
    const Report report =
        make_report(testing::builtin_wages(), parsed.allocation, testing::benchmark());
    EXPECT_EQ(read_bytes(csv), figures_csv(report.result.figures, true));
    EXPECT_EQ(read_bytes(json), render_json(report, result.string()));
    EXPECT_EQ(read_bytes(page), render_html(report, result.string()));
    // The order of these lines is fixed as page, CSV, JSON, and does not follow the arguments,
    // which here give the CSV first and the page last.
    const std::string tail = "Wrote the HTML page to " + page.string() +
                             "\nWrote the CSV export to " + csv.string() +
                             "\nWrote the JSON export to " + json.string() + "\n";
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

TEST(ReportCommandLine, ReadsStandardInputForADash) {
    const TemporaryDirectory dir;
    const std::filesystem::path result = dir.path() / "result.txt";
    write_bytes(result, program_result_bytes());
    const RunResult from_file = run({result.string()});
    const RunResult from_stdin = run({"-"}, program_result_bytes());
    EXPECT_EQ(from_stdin.status, REPORT_VERIFIED) << from_stdin.err;
    EXPECT_EQ(from_stdin.out.rfind("coupletax report on standard input\n", 0), 0u);
    // The first line names the input and so differs between the two runs; everything from its
    // newline on must be equal.
    EXPECT_EQ(from_stdin.out.substr(from_stdin.out.find('\n')),
              from_file.out.substr(from_file.out.find('\n')));

    // The same bytes stand on both sides, so the share of the welfare gain must come out as
    // exactly 100.0%.
    const RunResult compared = run({result.string(), "--compare", "-"}, program_result_bytes());
    EXPECT_EQ(compared.status, REPORT_VERIFIED) << compared.err;
    const std::size_t share = compared.out.find(" reaches 100.0% of the welfare gain of");
    ASSERT_NE(share, std::string::npos) << compared.out;
    // The search starts at the sentence about the share, so that "standard input" is found as the
    // name of the file compared with.
    EXPECT_NE(compared.out.find("standard input", share), std::string::npos);

    const RunResult broken = run({"-"}, "not a result file\n");
    EXPECT_EQ(broken.status, REPORT_UNUSABLE_INPUT);
    EXPECT_EQ(broken.err.rfind("coupletax-report: standard input: line 1: the first line is not "
                               "the program's title",
                               0),
              0u)
        << broken.err;
}

// A stream that takes nothing, as standard output on a full disk.
class RefusingBuffer : public std::streambuf {
protected:
    // With no buffer set, single characters arrive here and blocks arrive in xsputn. Both have to
    // refuse, so that the stream fails whichever way the text is inserted.
    int_type overflow(int_type) override { return traits_type::eof(); }
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST(ReportCommandLine, SummaryThatCannotBeWrittenIsAnError) {
    const TemporaryDirectory dir;
    const std::filesystem::path result = dir.path() / "result.txt";
    write_bytes(result, program_result_bytes());
    // The help text goes through the same check as the summary and gives the same message when it
    // cannot be written.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{result.string()}, std::vector<std::string>{"--help"}}) {
        RefusingBuffer refusing;
        std::ostream out(&refusing);
        std::istringstream in;
        std::ostringstream err;
        EXPECT_EQ(run_report(arguments, in, out, err), REPORT_UNUSABLE_INPUT);
        EXPECT_EQ(
            err.str().rfind("coupletax-report: cannot write the summary to standard output", 0), 0u)
            << err.str();
        EXPECT_EQ(count_of(err.str(), "\n"), 1u);
    }
}

// Standard input is an input like any other: an output that is the file
// standard input is open on, under any name, is refused.
TEST(ReportExecutable, StandardInputIsComparedWithEveryOutput) {
    const TemporaryDirectory dir;
    write_bytes(dir.path() / "r.txt", program_result_bytes());
    std::filesystem::create_symlink(dir.path() / "r.txt", dir.path() / "link.txt");
    const auto before = snapshot(dir.path());
    for (const std::string output : {"--html r.txt", "--csv link.txt", "--json ./r.txt"}) {
        SCOPED_TRACE(output);
        // The tool is given only "-", so it can recognise r.txt solely from the open descriptor.
        // Both output streams go to /dev/null because a log file in the directory would change the
        // snapshot.
        const int status = exit_status_of("cd '" + dir.path().string() +
                                          "' && '" COUPLETAX_REPORT_EXECUTABLE "' - " + output +
                                          " < r.txt > /dev/null 2> /dev/null");
        EXPECT_EQ(status, REPORT_UNUSABLE_INPUT);
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

TEST(ReportExecutable, ReadsTheDefaultFileAndReportsThroughItsExitStatus) {
    const TemporaryDirectory dir;
    write_bytes(dir.path() / RESULT_FILE_NAME, program_result_bytes());
    Allocation broken = builtin_improved_run().allocation;
    // One consumption entry moved by 0.01 leaves a file that can still be read but no longer
    // verifies: status 1, as opposed to 2 for the absent file below.
    broken.consumption[1][1] += 0.01;
    const std::string broken_path = write_allocation(dir, broken).string();
    const std::string tool = COUPLETAX_REPORT_EXECUTABLE;
    const std::string in_dir = "cd '" + dir.path().string() + "' && '" + tool + "'";
    // No argument is given, so the tool must find RESULT_FILE_NAME in the working directory, which
    // is why the command changes into it first.
    EXPECT_EQ(exit_status_of(in_dir + " > /dev/null"), 0);
    EXPECT_EQ(exit_status_of(in_dir + " '" + broken_path + "' > /dev/null"), 1);
    EXPECT_EQ(exit_status_of(in_dir + " absent.txt 2> /dev/null"), 2);
    EXPECT_EQ(exit_status_of(in_dir + " - < '" + broken_path + "' > /dev/null"), 1);

    // The page asked for under the result file's own name: refused, the
    // file untouched.
    const auto before = snapshot(dir.path());
    EXPECT_EQ(exit_status_of(in_dir + " --html '" + std::string(RESULT_FILE_NAME) +
                             "' > out.txt 2> err.txt"),
              2);
    const std::string err = read_bytes(dir.path() / "err.txt");
    EXPECT_NE(err.find("refusing to write the HTML page (--html) over the result file being read"),
              std::string::npos)
        << err;
    EXPECT_EQ(read_bytes(dir.path() / RESULT_FILE_NAME), program_result_bytes());
    // The shell created these two files after the snapshot, so they have to go before the
    // directories are compared.
    std::filesystem::remove(dir.path() / "out.txt");
    std::filesystem::remove(dir.path() / "err.txt");
    EXPECT_EQ(snapshot(dir.path()), before);
}

TEST(ReportExecutable, FullDiskOnStandardOutputIsStatusTwoWithOneLine) {
    // Writes to /dev/full fail with "no space left on device", which stands in for a full disk;
    // systems without that device skip the test.
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    const TemporaryDirectory dir;
    write_bytes(dir.path() / "result.txt", program_result_bytes());
    std::string command = "'";
    command += COUPLETAX_REPORT_EXECUTABLE;
    command += "' '" + (dir.path() / "result.txt").string() + "' > /dev/full 2> '" +
               (dir.path() / "err.txt").string() + "'";
    EXPECT_EQ(exit_status_of(command), 2);
    const std::string err = read_bytes(dir.path() / "err.txt");
    EXPECT_EQ(err,
              "coupletax-report: cannot write the summary to standard output: No space left "
              "on device\n");
}

// A reader that has gone away: the tool gets EPIPE (not killed by SIGPIPE,
// which the test resets to its default for the child) and says so.
TEST(ReportExecutable, ClosedPipeOnStandardOutputIsStatusTwoWithOneLine) {
    const TemporaryDirectory dir;
    write_bytes(dir.path() / "result.txt", program_result_bytes());
    int pipe_ends[2];
    // The read end is closed before the child starts, so its first write to the pipe is certain to
    // fail, with no race against a reader.
    ASSERT_EQ(::pipe(pipe_ends), 0);
    ::close(pipe_ends[0]);
    const std::string err_path = (dir.path() / "err.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // An ignored signal stays ignored across exec. If the test runner ignores SIGPIPE, the child
    // would inherit that and pass without handling the signal itself.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Without this flag the signal set given above has no effect.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    std::string tool = COUPLETAX_REPORT_EXECUTABLE;
    std::string file = (dir.path() / "result.txt").string();
    char* argv[] = {tool.data(), file.data(), nullptr};
    pid_t child = 0;
    // posix_spawn returns the error number itself instead of setting errno, and takes the tool's
    // path as it is, without searching PATH.
    ASSERT_EQ(posix_spawn(&child, tool.c_str(), &actions, &attributes, argv, environ), 0);
    ::close(pipe_ends[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // Checked before the exit status, which has a meaning only for a child that exited by itself;
    // a death by SIGPIPE is reported here.
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(read_bytes(err_path),
              "coupletax-report: cannot write the summary to standard output: Broken pipe\n");
}

}  // namespace
}  // namespace coupletax
