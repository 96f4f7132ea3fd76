// The report tool: reading result files back, verifying allocations, the
// implied tax system, the command line and the HTML page.

#include "report/report.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <set>
#include <sstream>

#include "core/result_writer.hpp"
#include "report/result_parser.hpp"
#include "test_support.hpp"

namespace coupletax {
namespace {

using testing::builtin_improved_run;
using testing::builtin_starting_allocation;
using testing::builtin_wages;
using testing::read_bytes;
using testing::TemporaryDirectory;
using testing::write_bytes;

// What one call of the tool leaves behind. The two streams are kept apart so that a test can
// require an empty report on `out` while the message stands on `err`.
struct RunResult {
    int status;
    std::string out;
    std::string err;
};

// Calls run_report in this process with string streams in place of the console. The arguments are
// those after the program's name, and files named in them are still real files on disk.
RunResult run(const std::vector<std::string>& arguments) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = run_report(arguments, out, err);
    // The values fill the fields by position. `out` and `err` have the same type, so swapping them
    // here would still compile.
    return {status, out.str(), err.str()};
}

// The file name is fixed, so a second call with the same directory gives the same path. A failed
// write is recorded as a test failure but does not stop the caller, which gets the path either
// way.
std::filesystem::path write_allocation(const TemporaryDirectory& dir, const Allocation& a) {
    const std::filesystem::path path = dir.path() / "result.txt";
    EXPECT_EQ(write_result_file(a, path.string()), WriteError::none);
    return path;
}

// The bytes the program writes for its own final allocation.
const std::string& program_result_bytes() {
    // Built on the first call and kept for the rest of the process, so the tests share one copy.
    // The file is read back before `dir` goes out of scope at the end of the lambda.
    static const std::string bytes = [] {
        const TemporaryDirectory dir;
        return read_bytes(write_allocation(dir, builtin_improved_run().allocation));
    }();
    return bytes;
}

// Computed once, on first use, and handed out by const reference because several tests compare
// against the same object.
const Benchmark& benchmark() {
    static const Benchmark b = compute_benchmark(builtin_wages());
    return b;
}

// Counts occurrences that do not overlap, as each search resumes behind the last match: "aa"
// occurs twice in "aaaa". `piece` must not be empty, or the position would never advance.
std::size_t count_of(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos;
         at = text.find(piece, at + piece.size())) {
        ++n;
    }
    return n;
}

// ---------------------------------------------------------------------------
// The program's own result

TEST(ReportOnProgramResult, VerifiesAndAgreesWithTheIndependentChecks) {
    // Checks the tool twice over: first through the printed report, then through the parser and
    // make_report directly, whose figures are compared with sums worked out by the test support.
    const TemporaryDirectory dir;
    const std::filesystem::path path = dir.path() / "result.txt";
    write_bytes(path, program_result_bytes());

    const RunResult r = run({path.string()});
    EXPECT_EQ(r.status, REPORT_VERIFIED) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("Verification: PASSED, no violations"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("684 checked, 0 violated"), std::string::npos) << r.out;

    // The parsed rows land on the right types and columns: each value is
    // the program's own, rounded to six decimals.
    const ParsedResult parsed = parse_result_text(program_result_bytes());
    ASSERT_TRUE(parsed.ok) << parsed.error.problem;
    const Allocation& exact = builtin_improved_run().allocation;
    // The allocation's tables are indexed from 1, so the loops run up to and including
    // CLASS_COUNT.
    for (int i = 1; i <= CLASS_COUNT; ++i) {
        for (int j = 1; j <= CLASS_COUNT; ++j) {
            // The tolerance is half a unit of the sixth decimal, the most that rounding can move a
            // value. A number stored under the wrong type or column fails here wherever the two
            // differ by more.
            EXPECT_NEAR(parsed.allocation.consumption[i][j], exact.consumption[i][j], 5e-7);
            EXPECT_NEAR(parsed.allocation.husband_income[i][j], exact.husband_income[i][j], 5e-7);
            EXPECT_NEAR(parsed.allocation.wife_income[i][j], exact.wife_income[i][j], 5e-7);
        }
    }

    // Every ordered pair of neighbours on the 10 x 10 grid, both ways:
    // 4 corners x 3 + 32 edge types x 5 + 64 inner types x 8.
    const Report report = make_report(builtin_wages(), parsed.allocation, benchmark());
    // The products add up to 12 + 160 + 512 = 684, the number the printed report must show as
    // well.
    EXPECT_EQ(report.result.conditions_checked, 684);
    EXPECT_EQ(report.result.feasible_bundles, 100);
    // The report's welfare comes from the rounded bundles and the reference from the exact ones,
    // so the two agree only to the effect of the rounding.
    EXPECT_NEAR(report.result.welfare, testing::total_utility(builtin_wages(), exact), 1e-3);
    // The budget adds up three numbers for each of 100 types, each off by at most 5e-7: 300 x 5e-7
    // = 1.5e-4 is the largest possible difference.
    EXPECT_NEAR(report.result.budget, testing::budget_total(exact), 1.5e-4);
    // No file lies between these two figures, so the tolerance is far tighter. The benchmark has
    // to reach the welfare of the allocation the program starts from.
    EXPECT_NEAR(benchmark().analysis.welfare,
                testing::total_utility(builtin_wages(), builtin_starting_allocation()), 1e-12);
    EXPECT_NEAR(report.welfare_gain, 1.71, 0.01);
    // The gain is spread over the 100 types before it is converted: 1.71 / 100 = 0.0171, and
    // e^0.0171 - 1 is about 0.0172, or 1.7 %. expm1 keeps the digits that exp(x) - 1 loses for
    // small x.
    EXPECT_NEAR(report.consumption_equivalent, std::expm1(report.welfare_gain / 100.0), 1e-15);
}

// ---------------------------------------------------------------------------
// Allocations broken by hand

struct BrokenCase {
    const char* name;
    // Changes the allocation it is given in place; the caller passes a copy.
    std::function<void(Allocation&)> damage;
    const char* expected;  // a line of the listed violations
};

// Each case breaks a different rule, namely incentives, the budget and feasibility, and looks for
// the line that names the type or the amount.
TEST(ReportOnBrokenAllocation, FailsWithTheViolationNamed) {
    // The swap moves all three numbers of a bundle together, so total earnings less consumption
    // stay as they were, and (6,5) now envies (5,5) the bundle it had itself. In the second case
    // the raise of 0.01 gives -0.010005, so the undamaged file stood at about -0.000005, well
    // inside ±0.001.
    const BrokenCase cases[] = {
        {"neighbours swap bundles",
         [](Allocation& a) {
             std::swap(a.consumption[5][5], a.consumption[6][5]);
             std::swap(a.husband_income[5][5], a.husband_income[6][5]);
             std::swap(a.wife_income[5][5], a.wife_income[6][5]);
         },
         "  type (6,5) would mimic (5,5): "},
        {"one consumption raised", [](Allocation& a) { a.consumption[10][1] += 0.01; },
         "  budget: earnings − consumption = -0.010005, a deficit beyond ±0.001\n"},
        {"wife works more than the endowment allows",
         [](Allocation& a) { a.wife_income[3][2] = 0.2; },
         "  type (3,2) has an infeasible bundle: wife's hours 1.0000 above 0.99\n"},
    };
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, because builtin_improved_run() is shared with the other tests and has to stay
        // undamaged for them.
        Allocation broken = builtin_improved_run().allocation;
        c.damage(broken);
        const TemporaryDirectory dir;
        const RunResult r = run({write_allocation(dir, broken).string()});
        EXPECT_EQ(r.status, REPORT_FAILED_VERIFICATION);
        EXPECT_NE(r.out.find("Verification: FAILED"), std::string::npos) << r.out;
        // The search for the expected line starts at this heading, so the same words earlier in
        // the report would not count. Without the heading there is nothing to search, hence the
        // ASSERT.
        const std::size_t listed = r.out.find("First violations:\n");
        ASSERT_NE(listed, std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.expected, listed), std::string::npos) << r.out;
    }
}

// ---------------------------------------------------------------------------
// Files that cannot be read

std::string replace_line(const std::string& bytes, int line, const std::string& text) {
    std::size_t start = 0;
    for (int k = 1; k < line; ++k) start = bytes.find('\n', start) + 1;
    // Stops before the carriage return, so the old line end is kept and the number of lines does
    // not change.
    const std::size_t end = bytes.find("\r\n", start);
    return bytes.substr(0, start) + text + bytes.substr(end);
}

struct MalformedCase {
    const char* name;
    // Takes the bytes of a good file and returns the whole content of the broken one.
    std::function<std::string(const std::string&)> make;
    const char* expected;  // the start of the message after the file name
};

TEST(ResultParser, RejectsMalformedFilesWithOneLineNamingTheLine) {
    // Byte escapes fix the title's encoding whatever encoding this source is saved in. One of the
    // cases captures the string by reference, so it has to outlive them.
    const std::string utf8_title =
        "\xe5\xa4\xab\xe5\xa9\xa6\xe3\x81\xae\xe6\x9c\x80\xe9\x81\xa9"
        "\xe6\x89\x80\xe5\xbe\x97\xe7\xa8\x8e";
    const MalformedCase cases[] = {
        {"empty file", [](const std::string&) { return std::string(); },
         "line 1: missing: the file ends after 0 lines, a result file has 102\n"},
        {"title converted to UTF-8",
         [&](const std::string& b) { return replace_line(b, 1, utf8_title); },
         "line 1: title is UTF-8 text; a result file is Shift_JIS\n"},
        {"other title", [](const std::string& b) { return replace_line(b, 1, "result"); },
         "line 1: wrong title bytes \"result\", expected the Shift_JIS title "},
        {"header missing a column",
         [](const std::string& b) { return replace_line(b, 2, RESULT_HEADER + std::string(",")); },
         "line 2: wrong header bytes "},
        {"two columns", [](const std::string& b) { return replace_line(b, 3, "0.1,0.2"); },
         "line 3: expected 3 numbers separated by commas, found 2 fields\n"},
        {"decimal comma",
         [](const std::string& b) { return replace_line(b, 4, "0,179516,0.020484,0.020418"); },
         "line 4: expected 3 numbers separated by commas, found 4 fields\n"},
        {"empty line", [](const std::string& b) { return replace_line(b, 5, ""); },
         "line 5: empty line where the row of type (1,3) belongs\n"},
        {"word", [](const std::string& b) { return replace_line(b, 13, "0.2,abc,0.1"); },
         "line 13: husband's income of type (2,1) is not a number: \"abc\"\n"},
        {"leading space", [](const std::string& b) { return replace_line(b, 13, "0.2,0.1, 0.1"); },
         "line 13: wife's income of type (2,1) is not a number: \" 0.1\"\n"},
        {"empty field", [](const std::string& b) { return replace_line(b, 102, ",0.1,0.1"); },
         "line 102: consumption of type (10,10) is empty\n"},
        {"not a number", [](const std::string& b) { return replace_line(b, 50, "nan,0.1,0.1"); },
         "line 50: consumption of type (5,8) is not a finite number: \"nan\"\n"},
        {"infinite", [](const std::string& b) { return replace_line(b, 50, "0.1,-inf,0.1"); },
         "line 50: husband's income of type (5,8) is not a finite number: \"-inf\"\n"},
        {"overflow", [](const std::string& b) { return replace_line(b, 50, "0.1,0.1,1e999"); },
         "line 50: wife's income of type (5,8) is out of the range of a double: \"1e999\"\n"},
        {"stray byte",
         [](const std::string& b) { return replace_line(b, 7, std::string("0.1\0,0.1,0.1", 12)); },
         "line 7: consumption of type (1,5) is not a number: \"0.1\\x00\"\n"},
        {"last row missing",
         [](const std::string& b) { return b.substr(0, b.rfind('\n', b.size() - 2) + 1); },
         "line 102: missing: the file ends after 101 lines, a result file has 102\n"},
        {"cut short", [](const std::string& b) { return b.substr(0, b.size() - 2); },
         "line 102: has no line end: the file is cut short\n"},
        {"extra line", [](const std::string& b) { return b + "\r\n"; },
         "line 103: unexpected text after the last data row: a result file has exactly 102 "
         "lines\n"},
    };
    const TemporaryDirectory dir;
    const std::filesystem::path path = dir.path() / "result.txt";
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(path, c.make(program_result_bytes()));
        const RunResult r = run({path.string()});
        EXPECT_EQ(r.status, REPORT_UNUSABLE_INPUT);
        EXPECT_EQ(r.out, "") << "no partial report";
        // Only the start is compared, because some messages go on to quote bytes that the case
        // does not spell out.
        const std::string prefix = "coupletax-report: " + path.string() + ": " + c.expected;
        EXPECT_EQ(r.err.substr(0, prefix.size()), prefix);
        // One line feed in all: the message stays a single line even where the file holds odd
        // bytes.
        EXPECT_EQ(count_of(r.err, "\n"), 1u) << r.err;
    }
}

TEST(ResultParser, RejectsFilesThatCannotBeRead) {
    const TemporaryDirectory dir;
    // One byte more than the limit, the smallest size that is too large.
    write_bytes(dir.path() / "huge.txt", std::string(MAX_RESULT_FILE_BYTES + 1, '0'));
    // A directory can be opened for reading and fails only at the read itself, so it tests a
    // different branch from the absent file. The reasons after the colon are the system's own
    // error texts.
    const std::pair<std::filesystem::path, std::string> cases[] = {
        {dir.path() / "absent.txt", "cannot open: No such file or directory\n"},
        {dir.path(), "cannot read: Is a directory\n"},
        {dir.path() / "huge.txt", "larger than 1024 KiB; a result file has a few kilobytes\n"},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path.string());
        const RunResult r = run({path.string()});
        EXPECT_EQ(r.status, REPORT_UNUSABLE_INPUT);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "coupletax-report: " + path.string() + ": " + expected);
    }
}

TEST(ResultParser, AcceptsLineFeedsWithoutCarriageReturns) {
    std::string lf_only;
    // Drops every carriage return and leaves the rest of the bytes alone, so the two files differ
    // in their line ends only.
    for (const char c : program_result_bytes()) {
        if (c != '\r') lf_only += c;
    }
    const TemporaryDirectory dir;
    const std::filesystem::path path = dir.path() / "result.txt";
    write_bytes(path, program_result_bytes());
    // This run must come before the file is overwritten below. Both runs use the same path, so a
    // file name in the report cannot make the outputs differ.
    const RunResult crlf = run({path.string()});
    write_bytes(path, lf_only);
    const RunResult lf = run({path.string()});
    EXPECT_EQ(lf.status, REPORT_VERIFIED) << lf.err;
    EXPECT_EQ(lf.out, crlf.out);
}

// ---------------------------------------------------------------------------
// The implied tax system

TEST(ReportTaxSystem, MarginalRatesOfTheLinearBenchmarkAreItsRates) {
    // Along the husband's classes, where neither wife works, the only tax
    // that changes is the husband's: the step's rate is his statutory rate.
    // Likewise for wives whose husbands do not work.
    const Allocation& a = benchmark().allocation;
    const AllocationAnalysis& b = benchmark().analysis;
    // The rates are checked only where a condition holds. The counters show at the end that it
    // held often enough, as a loop that checked nothing would pass too.
    int husband_steps = 0;
    int wife_steps = 0;
    for (int i = 1; i <= CLASS_COUNT; ++i) {
        for (int j = 1; j <= CLASS_COUNT; ++j) {
            // Class 1 has no class below it to step from. The comparison with exactly 0.0 relies
            // on the benchmark storing a true zero for a spouse who does not work.
            if (i > 1 && a.wife_income[i][j] == 0.0 && a.wife_income[i - 1][j] == 0.0) {
                ++husband_steps;
                // The transfer is the same for both types and cancels in the step, which leaves
                // 0.28 times the change in earnings over that same change.
                EXPECT_NEAR(b.husband_marginal_rate[i][j], 0.28, 1e-9) << i << "," << j;
            }
            if (j > 1 && a.husband_income[i][j] == 0.0 && a.husband_income[i][j - 1] == 0.0) {
                ++wife_steps;
                EXPECT_NEAR(b.wife_marginal_rate[i][j], 0.12, 1e-9) << i << "," << j;
            }
            // A couple without earnings has no average rate, since the division would be by zero.
            if (a.husband_income[i][j] + a.wife_income[i][j] > 0.0) {
                // Net tax is each spouse's rate on their own earnings less the transfer. With 0.1
                // earned by each it is 0.028 + 0.012 = 0.04 less the transfer, taken over earnings
                // of 0.2.
                const double tax = 0.28 * a.husband_income[i][j] + 0.12 * a.wife_income[i][j] -
                                   benchmark().tax.transfer;
                EXPECT_NEAR(b.average_rate[i][j],
                            tax / (a.husband_income[i][j] + a.wife_income[i][j]), 1e-9);
            }
        }
    }
    EXPECT_GT(husband_steps, 10);
    EXPECT_GT(wife_steps, 5);
}

TEST(ReportTaxSystem, NoMarginalRateOverAnUnchangedEarning) {
    Allocation a = builtin_improved_run().allocation;
    // The husband's earnings rise by a step too small to count as a change, while the wife's below
    // do not change at all. Both must give NaN rather than a rate over a tiny or zero difference.
    a.husband_income[4][7] = a.husband_income[3][7] + 0.0005;
    a.wife_income[1][5] = a.wife_income[1][4];
    const AllocationAnalysis r = analyse_allocation(builtin_wages(), a);
    EXPECT_TRUE(std::isnan(r.husband_marginal_rate[4][7]));
    EXPECT_TRUE(std::isnan(r.wife_marginal_rate[1][5]));
    // The next step up starts from the altered cell and must still have a rate, so the NaN stays
    // with the one step concerned.
    EXPECT_FALSE(std::isnan(r.husband_marginal_rate[5][7]));
    EXPECT_FALSE(std::isnan(r.wife_marginal_rate[1][6]));
}

// ---------------------------------------------------------------------------
// The command line and the executable

TEST(ReportCommandLine, RejectsBadArgumentsWithoutReading) {
    const TemporaryDirectory dir;
    // None of the named files has to exist, because the arguments are refused before a file is
    // opened.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--html"}, "coupletax-report: --html needs the name of the page to write\n"},
        {{"a.txt", "b.txt"}, "coupletax-report: more than one result file given\n"},
        {{"--pdf", "x"}, "coupletax-report: unknown option --pdf\n"},
    };
    for (const auto& [arguments, expected] : cases) {
        const RunResult r = run(arguments);
        EXPECT_EQ(r.status, REPORT_UNUSABLE_INPUT);
        EXPECT_EQ(r.out, "");
        // Compares the first line only; text that may follow it on the error stream is left open.
        EXPECT_EQ(r.err.substr(0, expected.size()), expected);
    }
}

TEST(ReportCommandLine, PageThatCannotBeWrittenLeavesNoReport) {
    const TemporaryDirectory dir;
    const std::filesystem::path result = dir.path() / "result.txt";
    write_bytes(result, program_result_bytes());
    // The parent directory does not exist, so creating the page fails even for root, whom file
    // permissions would not stop.
    const std::string page = (dir.path() / "missing" / "report.html").string();
    const RunResult r = run({result.string(), "--html", page});
    EXPECT_EQ(r.status, REPORT_UNUSABLE_INPUT);
    // The result file itself is good, yet nothing is printed: a page that cannot be written
    // withholds the whole report and takes precedence over the verification's status.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "coupletax-report: " + page + ": cannot create the HTML report\n");
}

int exit_status_of(const std::string& command) {
    // std::system returns a wait status, not the exit code, so it has to be unpacked. A command
    // ended by a signal, or one that could not be started, gives -1, which no exit code from 0 to
    // 255 can equal.
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ReportExecutable, ReadsTheDefaultFileAndReportsThroughItsExitStatus) {
    const TemporaryDirectory dir;
    // The first command below names no file, so the tool has to find this one by its default name
    // in the current directory. The broken file lies beside it under another name.
    write_bytes(dir.path() / RESULT_FILE_NAME, program_result_bytes());
    Allocation broken = builtin_improved_run().allocation;
    broken.consumption[1][1] += 0.01;
    const std::string broken_path = write_allocation(dir, broken).string();
    const std::string tool = COUPLETAX_REPORT_EXECUTABLE;
    // The quotes keep a path with blanks in one piece for the shell, and && keeps the tool from
    // running in the wrong directory if cd fails.
    const std::string in_dir = "cd '" + dir.path().string() + "' && '" + tool + "'";
    // The statuses are written as plain numbers because scripts depend on them; renumbering the
    // constants would fail here.
    EXPECT_EQ(exit_status_of(in_dir + " > /dev/null"), 0);
    EXPECT_EQ(exit_status_of(in_dir + " '" + broken_path + "' > /dev/null"), 1);
    EXPECT_EQ(exit_status_of(in_dir + " absent.txt 2> /dev/null"), 2);
}

// ---------------------------------------------------------------------------
// The HTML page

TEST(ReportHtml, HasTheSectionsAndHeatmapsAndNothingFromOutside) {
    const ParsedResult parsed = parse_result_text(program_result_bytes());
    ASSERT_TRUE(parsed.ok);
    // A second allocation that fails verification, so the page is rendered both with and without
    // its list of violations.
    Allocation broken = parsed.allocation;
    broken.consumption[2][2] += 0.05;
    // The cast gives both elements the same pointer type, without which the braced list has no
    // single type to deduce.
    for (const Allocation* a : {&parsed.allocation, static_cast<const Allocation*>(&broken)}) {
        const Report report = make_report(builtin_wages(), *a, benchmark());
        // The angle brackets test the escaping: the name must appear in the page as result
        // &lt;1&gt;.txt.
        const std::string page = render_html(report, "result <1>.txt");
        for (const char* section :
             {"<section id=\"summary\">", "<section id=\"verification\">",
              "<section id=\"result-maps\">", "<section id=\"benchmark-maps\">",
              "<section id=\"definitions\">", "<figure id=\"result-consumption\">",
              "<figure id=\"result-husband-hours\">", "<figure id=\"result-wife-hours\">",
              "<figure id=\"result-tax\">", "<figure id=\"result-average-rate\">",
              "<figure id=\"result-husband-marginal-rate\">",
              "<figure id=\"result-wife-marginal-rate\">", "<figure id=\"utility-gain\">",
              "husband&#39;s wage class i", "wife&#39;s wage class j", "result &lt;1&gt;.txt"}) {
            EXPECT_NE(page.find(section), std::string::npos) << section;
        }
        // Eight figures are named above, seven of the result and the utility gain, so the count of
        // 15 leaves seven more for the benchmark.
        EXPECT_EQ(count_of(page, "<svg"), 15u);
        EXPECT_EQ(count_of(page, "<linearGradient"), 15u) << "a colour scale on every map";
        // "://" rules out every absolute address, even an XML namespace on the inline drawings,
        // and "href=" rules out links within the page as well.
        for (const char* outside : {"<script", "://", "src=", "<link", "@import", "href="}) {
            EXPECT_EQ(page.find(outside), std::string::npos) << outside;
        }
        // Both sides are truth values: the heading must be there exactly when the allocation fails
        // verification.
        EXPECT_EQ(page.find("<h3>Violations</h3>") != std::string::npos, !report.result.verified());
    }
}

std::string find_chromium() {
    const char* path = std::getenv("PATH");
    // Looks through PATH in order, as a shell does, and falls back on the usual two directories
    // when it is not set.
    std::stringstream directories(path != nullptr ? path : "/usr/bin:/bin");
    std::string directory;
    while (std::getline(directories, directory, ':')) {
        const std::filesystem::path candidate = std::filesystem::path(directory) / "chromium";
        // An empty entry in PATH stands for the current directory and is passed over.
        if (!directory.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

struct Picture {
    unsigned width = 0;
    unsigned height = 0;
    // Four bytes to a pixel, row after row without padding.
    std::vector<png_byte> rgba;
};

// Reads through libpng's simplified interface, which converts whatever the file holds to 8-bit
// RGBA. On false the picture may be partly filled and must not be used.
bool read_png(const std::filesystem::path& path, Picture& picture) {
    png_image image{};
    // libpng requires a zeroed structure with the version set before the first call.
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return false;
    // Must be set between the two read calls and before PNG_IMAGE_SIZE, which works out the
    // buffer's size from the format.
    image.format = PNG_FORMAT_RGBA;
    picture.width = image.width;
    picture.height = image.height;
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows. No background colour is needed because the
    // format keeps the alpha channel.
    const bool ok = png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

TEST(ReportHtml, RendersInHeadlessChromium) {
    const std::string chromium = find_chromium();
    // A machine without the browser skips the test instead of failing it.
    if (chromium.empty()) GTEST_SKIP() << "chromium is not installed; the page was not rendered";

    const TemporaryDirectory dir;
    const std::filesystem::path result = dir.path() / "result.txt";
    const std::filesystem::path page = dir.path() / "report.html";
    const std::filesystem::path shot = dir.path() / "report.png";
    write_bytes(result, program_result_bytes());
    ASSERT_EQ(run({result.string(), "--html", page.string()}).status, REPORT_VERIFIED);

    // Chromium refuses to run as root inside its own sandbox.
    const std::string sandbox = ::geteuid() == 0 ? " --no-sandbox" : "";
    // The time limit turns a hanging browser into a non-zero status. The profile lies in the
    // temporary directory, so the user's own is not touched, and the log is kept to be shown on
    // failure.
    const std::string command =
        "timeout 120 '" + chromium + "' --headless --disable-gpu --no-first-run" + sandbox +
        " --disable-background-networking --disable-component-update --disable-sync"
        " --window-size=1280,1600 --user-data-dir='" +
        (dir.path() / "profile").string() + "' --screenshot='" + shot.string() + "' 'file://" +
        page.string() + "' > '" + (dir.path() / "chromium.log").string() + "' 2>&1";
    const int status = exit_status_of(command);
    ASSERT_EQ(status, 0) << read_bytes(dir.path() / "chromium.log");

    Picture picture;
    ASSERT_TRUE(read_png(shot, picture)) << "no readable screenshot";
    // The width is the one asked for in --window-size; the height is not checked.
    EXPECT_EQ(picture.width, 1280u);
    // A blank or unstyled page has a handful of colours; the heatmaps and
    // their colour bars give hundreds.
    std::set<std::uint32_t> colours;
    std::size_t coloured = 0;
    for (std::size_t k = 0; k + 3 < picture.rgba.size(); k += 4) {
        const std::uint32_t r = picture.rgba[k];
        const std::uint32_t g = picture.rgba[k + 1];
        const std::uint32_t b = picture.rgba[k + 2];
        // Packs a pixel into one number so that the set can count distinct colours; alpha is
        // ignored.
        colours.insert(r << 16 | g << 8 | b);
        // The spread between the strongest and weakest channel measures colour: greys, black and
        // white give 0, a pale (240,230,220) gives 20, and (200,120,100) gives 100 and counts.
        if (std::max({r, g, b}) - std::min({r, g, b}) > 60) ++coloured;
    }
    EXPECT_GT(colours.size(), 200u);
    // A quarter of the bytes is the number of pixels. A picture of 1280 x 1600 has 2,048,000, so
    // more than 204,800 of them must be coloured.
    EXPECT_GT(coloured, picture.rgba.size() / 4 / 10) << "heatmaps fill a tenth of the page";
}

}  // namespace
}  // namespace coupletax
