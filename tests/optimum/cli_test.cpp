// The tool end to end: the file it writes verifies with the report tool and
// with the verifier, the summary says what it should, and arguments or
// start files it cannot use are refused with a clear message and nothing
// written.

#include "optimum/cli.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <sstream>

#include "analysis/file_rules.hpp"
#include "optimum/output.hpp"
#include "optimum/solve.hpp"
#include "result_file/result_file.hpp"
#include "result_file/result_parser.hpp"
#include "result_file/result_writer.hpp"
#include "test_support.hpp"
#include "tool_support.hpp"

namespace coupletax {
namespace {

using testing::TemporaryDirectory;

using RunResult = testing::ToolRun;
const auto run = testing::run_tool;

int exit_status_of(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs `script` with bash in `dir` (the script is a file there, so that no
// other shell expands it first).
void run_script(const TemporaryDirectory& dir, const std::string& script) {
    testing::write_bytes(dir.path() / "script.sh",
                         "cd '" + dir.path().string() + "'\n" + script + "\n");
    std::system(("bash '" + (dir.path() / "script.sh").string() + "'").c_str());
}

std::string program_result_file(const TemporaryDirectory& dir) {
    const std::string path = (dir.path() / "program.txt").string();
    EXPECT_EQ(write_result_file(testing::builtin_improved_run().allocation, path),
              WriteError::none);
    return path;
}

// The executable in a fresh directory writes the default file and nothing
// else; the report accepts it (status 0), and the verifier does too, at the
// tolerance that the file's six decimals need.
// --version, --help and a usage error, in the words every tool uses: the
// version line names the commit (or "unknown" outside a git checkout), the
// usage ends with the exit statuses, and a usage error is one line that
// points to --help.
TEST(OptimumTool, VersionUsageAndUsageErrorsInTheToolsOneWording) {
    const RunResult version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(
        std::regex_match(version.out, std::regex("coupletax-optimum [0-9]+\\.[0-9]+\\.[0-9]+ "
                                                 "\\(commit ([0-9a-f]{12}|unknown)\\)\n")))
        << version.out;
    const RunResult help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Exit status: 0 "), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("man 5 coupletax-economy"), std::string::npos) << help.out;
    const RunResult unknown = run({"--frobnicate=3"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err,
              "coupletax-optimum: unknown option --frobnicate; try 'coupletax-optimum --help'\n");
}

TEST(OptimumTool, WritesTheDefaultFileWhichTheReportAndTheVerifierAccept) {
    const TemporaryDirectory dir;
    const std::string in_dir = "cd '" + dir.path().string() + "' && ";
    ASSERT_EQ(exit_status_of(in_dir + "'" COUPLETAX_OPTIMUM_EXECUTABLE "' > summary.txt"), 0);
    const std::filesystem::path written = dir.path() / default_output_name(CLASS_COUNT);
    // The file, the full-precision CSV beside it and the summary.
    EXPECT_EQ(testing::snapshot(dir.path()).size(), 3U);
    EXPECT_EQ(exit_status_of(in_dir + "'" COUPLETAX_REPORT_EXECUTABLE "' '" + written.string() +
                             "' > /dev/null"),
              0);
    const ParsedResult parsed = read_result_file(written);
    ASSERT_TRUE(parsed.ok) << parsed.error.problem;
    const Verification v =
        verify_allocation(grid_of(testing::builtin_wages(), parsed.allocation), report_rules());
    EXPECT_TRUE(v.verified()) << v.violations.front().description;
    EXPECT_GT(v.conditions_binding, 250);  // the optimum presses against many conditions

    const std::string summary = testing::read_bytes(dir.path() / "summary.txt");
    for (const char* line :
         {"solver: Solve_Succeeded, ", "sum of utilities: -124.10", "gain over the benchmark +3.6",
          "budget multiplier (marginal value of public funds): ",
          "verification at zero tolerance of the point written (full precision): passed",
          "binding incentive conditions", "first best (budget only, the upper bound): ",
          "conditions resting on the continuation of ln(1 - h) past 0.99 hours: 0, binding: 0",
          "all 9900 ordered pairs: no condition violated"}) {
        EXPECT_NE(summary.find(line), std::string::npos) << line << "\n" << summary;
    }
}

TEST(OptimumTool, StartFromTheProgramsResultReportsItsShareOfTheGain) {
    const TemporaryDirectory dir;
    const std::string output = (dir.path() / "optimum.txt").string();
    const RunResult r = run({"--start", program_result_file(dir), "--output", output});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("start file: sum of utilities -126.03"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" % of the attainable gain"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(output));
}

TEST(OptimumTool, AllPairsSolveReportsBothPhases) {
    const TemporaryDirectory dir;
    const std::string output = (dir.path() / "optimum.txt").string();
    const RunResult r = run({"--all-pairs", "--output", output});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* line :
         {"economy: 10 x 10 couple types, 9900 incentive conditions (all pairs)",
          "solver: neighbours first: Solve_Succeeded, ",
          "then all pairs from there: Solve_Succeeded, ",
          "constraint generation: 1 round; the last solved 684 of the 9900 conditions",
          "verification at zero tolerance of the point written (full precision): passed (100 "
          "bundles feasible, 9900 conditions"}) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    }
}

TEST(OptimumTool, OtherGridsAreWrittenAsCsvWithTheReportsColumns) {
    const TemporaryDirectory dir;
    const std::string output = (dir.path() / "optimum.csv").string();
    const RunResult r = run({"--classes", "3", "--output", output});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string csv = testing::read_bytes(output);
    EXPECT_EQ(csv.substr(0, csv.find('\n')),
              "husband_class,wife_class,husband_wage,wife_wage,consumption,husband_income,"
              "wife_income,husband_hours,wife_hours,utility,tax,average_rate,husband_wedge,"
              "wife_wedge,benchmark_utility,utility_gain");
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 9);
    EXPECT_NE(r.out.find("economy: 3 x 3 couple types, 40 incentive conditions"),
              std::string::npos);
}

// Start files that cannot be used, arguments that are wrong, and the
// program's own result name as the output: status 2, one line on the error
// stream, nothing on the output stream, nothing written.
TEST(OptimumTool, RefusesWhatItCannotUse) {
    const TemporaryDirectory dir;
    const std::string good_start = program_result_file(dir);
    const std::string malformed = (dir.path() / "malformed.txt").string();
    std::string bytes = testing::read_bytes(good_start);
    bytes.replace(bytes.rfind("\r\n", bytes.size() - 3) + 2, 8, "abc,def,");
    testing::write_bytes(malformed, bytes);
    // An allocation every couple envies: type (1, 1) is given far more.
    Allocation envied = testing::builtin_improved_run().allocation;
    envied.consumption[1][1] += 0.5;
    const std::string infeasible = (dir.path() / "envied.txt").string();
    ASSERT_EQ(write_result_file(envied, infeasible), WriteError::none);
    Allocation starving = testing::builtin_improved_run().allocation;
    starving.consumption[5][5] = 0.005;
    const std::string starving_path = (dir.path() / "starving.txt").string();
    ASSERT_EQ(write_result_file(starving, starving_path), WriteError::none);
    const std::string output = (dir.path() / "out.txt").string();

    struct Case {
        std::vector<std::string> arguments;
        std::string message;  // the start of the error line
    };
    const Case cases[] = {
        {{"--start", (dir.path() / "absent.txt").string(), "--output", output},
         "coupletax-optimum: " + (dir.path() / "absent.txt").string() + ": cannot open"},
        {{"--start", malformed, "--output", output},
         "coupletax-optimum: " + malformed + ": line 102: "},
        {{"--start", infeasible, "--output", output},
         "coupletax-optimum: " + infeasible + ": not a feasible allocation to start from: "},
        {{"--start", starving_path, "--output", output},
         "coupletax-optimum: " + starving_path +
             ": not a feasible allocation to start from: type (5,5) has an infeasible bundle"},
        {{"--start", good_start, "--classes", "20", "--output", output},
         "coupletax-optimum: --start reads a result file of the 10-class economy"},
        {{"--classes", "1"}, "coupletax-optimum: --classes needs a whole number from 2 to 200"},
        {{"--classes", "201"}, "coupletax-optimum: --classes needs a whole number from 2 to 200"},
        {{"--solver-options", (dir.path() / "absent.opt").string(), "--output", output},
         "coupletax-optimum: " + (dir.path() / "absent.opt").string() +
             ":0: (file): cannot be read: No such file or directory"},
        {{"--classes", "ten"}, "coupletax-optimum: --classes needs a whole number"},
        {{"--output"}, "coupletax-optimum: --output needs the name of the file to write"},
        {{"--output="}, "coupletax-optimum: --output needs the name of the file to write"},
        {{"--frobnicate"}, "coupletax-optimum: unknown option --frobnicate"},
        {{"extra"}, "coupletax-optimum: unexpected argument \"extra\""},
        {{"--classes", "2", "--classes", "3"}, "coupletax-optimum: --classes given twice"},
        {{"--all-pairs", "--all-pairs"}, "coupletax-optimum: --all-pairs given twice"},
        {{"--all-pairs=yes"}, "coupletax-optimum: --all-pairs takes no value"},
        {{"--output", "-"}, "coupletax-optimum: --output -: standard output carries the summary"},
        {{"--output", dir.path().string()},
         "coupletax-optimum: " + dir.path().string() + ": is a directory"},
        {{"--output", (dir.path() / "missing" / "o.txt").string()},
         "coupletax-optimum: " + (dir.path() / "missing" / "o.txt").string() + ": the directory " +
             (dir.path() / "missing").string() + " does not exist"},
        // The start file is never replaced, under any name.
        {{"--start", good_start, "--output", good_start},
         "coupletax-optimum: " + good_start +
             ": refusing to write the optimum over the start file (--start)"},
        {{"--start", good_start, "--output", (dir.path() / "." / "program.txt").string()},
         "coupletax-optimum: " + (dir.path() / "." / "program.txt").string() +
             ": refusing to write the optimum over the start file (--start)"},
        {{"--output", (dir.path() / RESULT_FILE_NAME).string()},
         "coupletax-optimum: " + (dir.path() / RESULT_FILE_NAME).string() +
             " is the program's own result file"},
    };
    const auto before = testing::snapshot(dir.path());
    for (const Case& c : cases) {
        const RunResult r = run(c.arguments);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_EQ(r.out, "") << c.message;
        EXPECT_EQ(r.err.substr(0, c.message.size()), c.message) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_EQ(testing::snapshot(dir.path()), before);
}

// A solver options file is read, and overrides the tool's own settings: one
// iteration is not enough, and nothing is written.
TEST(OptimumTool, SolverOptionsFileOverridesTheToolsSettings) {
    const TemporaryDirectory dir;
    const std::string options = (dir.path() / "solver.opt").string();
    testing::write_bytes(options, "max_iter 1\n");
    const std::string output = (dir.path() / "out.txt").string();
    const RunResult r = run({"--solver-options", options, "--output", output});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the solver did not converge (Maximum_Iterations_Exceeded)"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(output));
}

// The options file is checked before anything is solved: a value out of
// the option's range, a word it does not take, an unknown option, text that
// is not "name value", an option that acts only while the solver is set up
// (output_file: it would be ignored), or something that is not a file is
// one line and status 2, never an exception from the solver.
TEST(OptimumTool, SolverOptionsAreCheckedBeforeTheSolve) {
    const TemporaryDirectory dir;
    const std::string output = (dir.path() / "out.txt").string();
    const std::filesystem::path pipe = dir.path() / "pipe.opt";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const struct {
        std::string text;
        std::string message;  // after "coupletax-optimum: FILE:"
    } cases[] = {
        {"tol -5\n", "1: tol: needs a number above 0, not \"-5\""},
        {"tol 1e-9\ntol 1e-8\n", "2: tol: given twice"},
        {"tol small\n", "1: tol: needs a number, not \"small\""},
        {"max_iter 1.5\n", "1: max_iter: needs a whole number"},
        {"# comment\nmu_strategy bogus\n", "2: mu_strategy: needs one of monotone, adaptive"},
        {"this is garbage text\n", "1: this: not an option of the solver"},
        {"\x1b[2J 1\n", "1: ?[2J: not an option of the solver"},
        {"tol\n", "1: tol: needs one value on its line"},
        {"tol 1e-9 1e-8\n", "1: tol: needs one value on its line"},
        {"output_file ipopt.log\n", "1: output_file: acts only while the solver is set up"},
        {"file_print_level 5\n", "1: file_print_level: acts only while the solver is set up"},
    };
    int k = 0;
    for (const auto& c : cases) {
        const std::string path = (dir.path() / ("bad" + std::to_string(k++) + ".opt")).string();
        testing::write_bytes(path, c.text);
        const RunResult r = run({"--solver-options", path, "--output", output});
        const std::string expected = "coupletax-optimum: " + path + ":" + c.message;
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.substr(0, expected.size()), expected) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    for (const std::string& path : {dir.path().string(), pipe.string(), std::string("/dev/zero")}) {
        const RunResult r = run({"--solver-options", path, "--output", output});
        EXPECT_EQ(r.status, 2) << path;
        EXPECT_NE(r.err.find(":0: (file): is a "), std::string::npos) << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_FALSE(std::filesystem::exists("ipopt.log"));
}

// The file is written whatever happens to standard output: a reader that
// has gone (a pipe into `true`, a pager quit early) or a full device. The
// summary that could not be delivered is one line on standard error naming
// the file, and the status is 1.
TEST(OptimumTool, FileIsWrittenWhenTheSummaryCannotBeDelivered) {
    const std::string tool = "'" COUPLETAX_OPTIMUM_EXECUTABLE "' --classes 3 --output o.csv";
    const std::pair<const char*, std::string> cases[] = {
        {"closed pipe", "(sleep 0.1; " + tool + " 2> err.txt; echo $? > status.txt) | true"},
        {"full device", tool + " > /dev/full 2> err.txt; echo $? > status.txt"},
    };
    for (const auto& [what, command] : cases) {
        SCOPED_TRACE(what);
        const TemporaryDirectory dir;
        run_script(dir, command);
        EXPECT_EQ(testing::read_bytes(dir.path() / "status.txt"), "1\n");
        EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / "o.csv"));
        const std::string err = testing::read_bytes(dir.path() / "err.txt");
        EXPECT_EQ(err.rfind("coupletax-optimum: the optimum is written to o.csv, but the summary "
                            "could not be written to standard output",
                            0),
                  0U)
            << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

// AddressSanitizer's allocator does not run under an address-space limit.
constexpr bool ADDRESS_SANITIZER =
#if defined(__SANITIZE_ADDRESS__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

// The tool in `dir` under a limit of 256 MB on its address space, for at
// most 120 s (status 124 past that), writing o.csv (or the result file
// o.txt for 10 classes), with its summary in out.txt and errors in err.txt.
void run_under_address_space_limit(const TemporaryDirectory& dir, const std::string& arguments) {
    run_script(dir, std::string("ulimit -v 262144 && timeout 120 '") +
                        COUPLETAX_OPTIMUM_EXECUTABLE + "' " + arguments +
                        " > out.txt 2> err.txt; echo $? > status.txt");
}

// Memory that runs out is said as such: status 1, nothing written, never an
// abort, and in seconds: under an address-space limit the BLAS that CHOLMOD
// calls did not fail but tried again without end to map its work buffer
// (80 classes with the Cholesky asked for by name ran on).
TEST(OptimumTool, MemoryThatRunsOutIsSaidAndNothingIsWritten) {
    if (ADDRESS_SANITIZER) GTEST_SKIP() << "no address-space limit under AddressSanitizer";
    // The default (the sparse Cholesky where the build has it) and MUMPS,
    // whose own allocations fail there.
    const std::vector<std::string> cases = {"--classes 100", "--classes 80",
                                            "--classes 80 --linear-solver mumps"};
    for (const std::string& arguments : cases) {
        const TemporaryDirectory dir;
        run_under_address_space_limit(dir, arguments + " --output o.csv");
        EXPECT_EQ(testing::read_bytes(dir.path() / "status.txt"), "1\n") << arguments;
        const std::string err = testing::read_bytes(dir.path() / "err.txt");
        EXPECT_EQ(err.rfind("coupletax-optimum: memory ran out", 0), 0U)
            << arguments << ": " << err;
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "o.csv")) << arguments;
    }
}

// A problem that fits under the same limit is solved there by default (with
// the sparse Cholesky), to the same bytes as without the limit: the BLAS's
// buffer is taken before the benchmark's threads take their share of the
// address space (before, the run went on without end in the BLAS's
// allocator, with either linear solver).
TEST(OptimumTool, ASmallProblemIsSolvedUnderAnAddressSpaceLimit) {
    if (ADDRESS_SANITIZER) GTEST_SKIP() << "no address-space limit under AddressSanitizer";
    if (!cholesky_available()) GTEST_SKIP() << "this build has no sparse Cholesky";
    const TemporaryDirectory unlimited_dir;
    const RunResult unlimited = run({"--output", (unlimited_dir.path() / "o.txt").string()});
    ASSERT_EQ(unlimited.status, 0) << unlimited.err;
    const TemporaryDirectory dir;
    run_under_address_space_limit(dir, "--output o.txt");
    EXPECT_EQ(testing::read_bytes(dir.path() / "status.txt"), "0\n")
        << testing::read_bytes(dir.path() / "err.txt");
    for (const char* file : {"o.txt", "o_10x10.csv"}) {
        EXPECT_EQ(testing::read_bytes(dir.path() / file),
                  testing::read_bytes(unlimited_dir.path() / file))
            << file;
    }
}

// The spouses the solver holds at the bound of no work have an income of
// exactly 0 in the file, and the file counts as working exactly those the
// summary counts: on 20 classes the CSV's working wives are the summary's.
TEST(OptimumTool, SpousesWhoDoNotWorkHaveIncomeZeroInTheFile) {
    const TemporaryDirectory dir;
    const std::string output = (dir.path() / "o.csv").string();
    const RunResult r = run({"--classes", "20", "--output", output});
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream csv(testing::read_bytes(output));
    std::string row;
    std::getline(csv, row);
    int working_wives = 0;
    int zero_incomes = 0;
    double smallest_positive = 1.0;
    while (std::getline(csv, row)) {
        std::vector<std::string> fields;
        std::stringstream cells(row);
        for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
        ASSERT_GE(fields.size(), 7U);
        for (const std::size_t column : {std::size_t{5}, std::size_t{6}}) {
            const double income = std::stod(fields[column]);
            if (income == 0.0) {
                ++zero_incomes;
            } else {
                smallest_positive = std::min(smallest_positive, income);
            }
        }
        if (std::stod(fields[6]) > 0.0) ++working_wives;
    }
    EXPECT_GT(zero_incomes, 0);
    EXPECT_GT(smallest_positive, 1e-5);  // no residue of the solver is left
    EXPECT_NE(r.out.find("over " + std::to_string(working_wives) + " working wives"),
              std::string::npos)
        << r.out;
}

// For 10 classes the summary says what the six decimals of the result file
// do to the point, and the full-precision CSV beside it holds the verified
// point itself.
TEST(OptimumTool, SaysWhatWasVerifiedAndWhatTheFileHolds) {
    const TemporaryDirectory dir;
    const std::string output = (dir.path() / "o.txt").string();
    const RunResult r = run({"--output", output});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string csv = (dir.path() / "o_10x10.csv").string();
    EXPECT_TRUE(std::filesystem::is_regular_file(csv));
    for (const std::string& line : std::vector<std::string>{
             output + " holds this point at six decimals; checked as written, at zero tolerance: ",
             "at the report's tolerance (0.0001): passed",
             "the verified point at full precision: " + csv, "written: " + csv}) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    }
}

}  // namespace
}  // namespace coupletax
