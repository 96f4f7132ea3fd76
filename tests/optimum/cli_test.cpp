// The tool end to end: the file it writes verifies with the report tool and
// with the verifier, the summary says what it should, and arguments or
// start files it cannot use are refused with a clear message and nothing
// written.

#include "optimum/cli.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <sstream>

#include "result_file/result_file.hpp"
#include "result_file/result_writer.hpp"
#include "optimum/output.hpp"
#include "report/report.hpp"
#include "result_file/result_parser.hpp"
#include "test_support.hpp"

namespace coupletax {
namespace {

using testing::TemporaryDirectory;

struct RunResult {
    int status;
    std::string out;
    std::string err;
};

RunResult run(const std::vector<std::string>& arguments) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = run_optimum(arguments, out, err);
    return {status, out.str(), err.str()};
}

int exit_status_of(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
TEST(OptimumTool, WritesTheDefaultFileWhichTheReportAndTheVerifierAccept) {
    const TemporaryDirectory dir;
    const std::string in_dir = "cd '" + dir.path().string() + "' && ";
    ASSERT_EQ(exit_status_of(in_dir + "'" COUPLETAX_OPTIMUM_EXECUTABLE "' > summary.txt"), 0);
    const std::filesystem::path written = dir.path() / default_output_name(CLASS_COUNT);
    EXPECT_EQ(testing::snapshot(dir.path()).size(), 2U);  // the file and the summary
    EXPECT_EQ(exit_status_of(in_dir + "'" COUPLETAX_REPORT_EXECUTABLE "' '" + written.string() +
                             "' > /dev/null"),
              0);
    const ParsedResult parsed = read_result_file(written);
    ASSERT_TRUE(parsed.ok) << parsed.error.problem;
    VerificationRules rules;
    rules.envy_tolerance = BINDING_TOLERANCE;
    rules.binding_tolerance = BINDING_TOLERANCE;
    rules.lowest_budget = -BUDGET_TOLERANCE;
    rules.highest_budget = BUDGET_TOLERANCE;
    const Verification v =
        verify_allocation(grid_of(testing::builtin_wages(), parsed.allocation), rules);
    EXPECT_TRUE(v.verified()) << v.violations.front().description;
    EXPECT_GT(v.conditions_binding, 250);  // the optimum presses against many conditions

    const std::string summary = testing::read_bytes(dir.path() / "summary.txt");
    for (const char* line :
         {"solver: Solve_Succeeded, ", "sum of utilities: -124.10", "gain over the benchmark +3.6",
          "budget multiplier (marginal value of public funds): ",
          "verification at zero tolerance: passed", "binding incentive conditions",
          "first best (budget only, the upper bound): ",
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
          "verification at zero tolerance: passed (100 bundles feasible, 9900 conditions"}) {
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
        {{"--classes", "1"}, "coupletax-optimum: --classes needs a whole number from 2 to 100"},
        {{"--classes", "ten"}, "coupletax-optimum: --classes needs a whole number"},
        {{"--output"}, "coupletax-optimum: --output needs a value"},
        {{"--frobnicate"}, "coupletax-optimum: unknown argument \"--frobnicate\""},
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

TEST(OptimumTool, FileThatCannotBeWrittenIsAFailure) {
    const TemporaryDirectory dir;
    const std::string output = (dir.path() / "missing" / "optimum.txt").string();
    const RunResult r = run({"--output", output});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(output), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

}  // namespace
}  // namespace coupletax
