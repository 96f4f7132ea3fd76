// Sweeps end to end: the rows are the figures of separate single solves,
// warm starts change nothing beyond the solver's tolerance, and a sweep
// resumes where it stopped, records a failed point with its reason and
// says so in its status.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <thread>

#include <nlohmann/json.hpp>

#include "sweep/runner.hpp"
#include "sweep/sweep_folder.hpp"
#include "sweep_support.hpp"

namespace coupletax {
namespace {

using testing::TemporaryDirectory;
using Json = nlohmann::ordered_json;

int exit_status_of(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Json table_of(const std::filesystem::path& folder) {
    return Json::parse(testing::read_bytes(folder / "sweep.json"));
}

// The number after `label` in the summary text.
double summary_number(const std::string& summary, const std::string& label) {
    const std::size_t at = summary.find(label);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no \"" << label << "\" in\n" << summary;
        return std::nan("");
    }
    return std::stod(summary.substr(at + label.size()));
}

std::size_t point_distance_in_line(std::size_t a, std::size_t b) { return a > b ? a - b : b - a; }

const std::string TWO_POINTS =
    "[[parameter]]\npath = \"population.correlation\"\nvalues = [-0.4, 0.5]\n";

// A sweep of two points gives, row for row, what two separate runs of
// coupletax-optimum --model on those economies give: the same allocation
// file to the last byte (both solves start from the benchmark), and the
// same figures as its summary prints them.
// The sweep's arguments in the words of the other tools: --version, the
// exit statuses in --help, one line for a usage error that points to
// --help, and a sweep file that cannot be read says why.
TEST(SweepCommandLine, VersionUsageAndErrorsInTheToolsOneWording) {
    const testing::ToolRun version = testing::run_sweep_tool({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(std::regex_match(version.out, std::regex("coupletax-sweep [0-9]+\\.[0-9]+\\.[0-9]+ "
                                                         "\\(commit ([0-9a-f]{12}|unknown)\\)\n")))
        << version.out;
    const testing::ToolRun help = testing::run_sweep_tool({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Exit status: 0 "), std::string::npos) << help.out;
    const testing::TemporaryDirectory dir;
    const std::string missing = (dir.path() / "nosuch.toml").string();
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"x.sweep.toml", "--frobnicate"},
         "coupletax-sweep: unknown option --frobnicate; try 'coupletax-sweep --help'\n"},
        {{"x.sweep.toml", "--workers=0"},
         "coupletax-sweep: --workers needs a whole number from 1 to 1024, not \"0\"; try "
         "'coupletax-sweep --help'\n"},
        {{"x.sweep.toml", "--cold=yes"},
         "coupletax-sweep: --cold takes no value; try 'coupletax-sweep --help'\n"},
        {{}, "coupletax-sweep: no sweep file given; try 'coupletax-sweep --help'\n"},
        {{missing},
         "coupletax-sweep: " + missing + ": cannot be read: No such file or directory\n"},
        {{dir.path().string()},
         "coupletax-sweep: " + dir.path().string() + ": is a folder, not a file\n"},
    };
    for (const auto& [arguments, expected] : cases) {
        const testing::ToolRun r = testing::run_sweep_tool(arguments);
        EXPECT_EQ(r.status, 2) << expected;
        EXPECT_EQ(r.out, "") << expected;
        EXPECT_EQ(r.err, expected);
    }
}

TEST(SweepRun, TwoPointsGiveTheFiguresOfTwoSeparateSolves) {
    const TemporaryDirectory dir;
    const auto sweep = testing::write_sweep(dir.path(), TWO_POINTS);
    const std::filesystem::path out = dir.path() / "out";
    const testing::ToolRun run =
        testing::run_sweep_tool({sweep.string(), "--output", out.string(), "--cold"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Json rows = table_of(out);
    ASSERT_EQ(rows.size(), 2U);
    for (std::size_t p = 0; p < 2; ++p) {
        const std::string single = (dir.path() / ("single_" + std::to_string(p) + ".csv")).string();
        const std::string summary = (dir.path() / "summary.txt").string();
        ASSERT_EQ(exit_status_of("'" COUPLETAX_OPTIMUM_EXECUTABLE "' --model '" +
                                 point_path(out, p, PointFile::economy).string() + "' --output '" +
                                 single + "' > '" + summary + "'"),
                  0);
        EXPECT_EQ(testing::read_bytes(point_path(out, p, PointFile::allocation)),
                  testing::read_bytes(single));
        const std::string text = testing::read_bytes(summary);
        const Json& row = rows[p];
        EXPECT_EQ(row["point"], p);
        EXPECT_EQ(row["population.correlation"], p == 0 ? -0.4 : 0.5);
        EXPECT_EQ(row["status"], "solved");
        EXPECT_NEAR(row["optimum_welfare"].get<double>(), summary_number(text, "\nwelfare: "),
                    1e-8);
        EXPECT_NEAR(row["welfare_gain"].get<double>(),
                    summary_number(text, "gain over the benchmark "), 1e-8);
        EXPECT_NEAR(row["benchmark_welfare"].get<double>(), summary_number(text, "; welfare "),
                    1e-6);
        EXPECT_NEAR(row["marginal_value_of_funds"].get<double>(),
                    summary_number(text, "marginal value of public funds): "), 1e-6);
        // The wife's jointness as the summary states it: lines and steps,
        // then the pooled rank correlation.
        const auto count = [&](const char* key) { return std::to_string(row[key].get<int>()); };
        const std::string wife = text.substr(text.find("  optimum:"),
                                             text.find("The husband's") - text.find("  optimum:"));
        const auto squeezed = [](std::string t) {
            for (char& c : t) c = c == '\n' ? ' ' : c;
            std::string squeezed_text;
            for (const char c : t) {
                if (!(c == ' ' && !squeezed_text.empty() && squeezed_text.back() == ' '))
                    squeezed_text += c;
            }
            return squeezed_text;
        };
        const std::string said = squeezed(wife);
        EXPECT_NE(
            said.find("it falls along " + count("wife_lines_falling") + ", rises along " +
                      count("wife_lines_rising") + ", is flat along " + count("wife_lines_flat") +
                      " and mixed along " + count("wife_lines_mixed")),
            std::string::npos)
            << said;
        EXPECT_NE(
            said.find("of " +
                      std::to_string(row["wife_wedge_falls"].get<int>() +
                                     row["wife_wedge_rises"].get<int>() +
                                     row["wife_wedge_stays"].get<int>()) +
                      " steps " + count("wife_wedge_falls") + " fall, " +
                      count("wife_wedge_rises") + " rise, " + count("wife_wedge_stays") + " stay"),
            std::string::npos)
            << said;
        EXPECT_NEAR(row["wife_pooled_rank_correlation"].get<double>(),
                    summary_number(said, "the rank correlation with his income is "), 5e-4);
        EXPECT_EQ(row["binding_conditions"].get<int>(),
                  static_cast<int>(
                      summary_number(text, "binding incentive conditions (slack <= 1e-07): ")));
        EXPECT_EQ(row["iterations"].get<int>(),
                  static_cast<int>(summary_number(text, "Solve_Succeeded, ")));
    }
}

// Solves warm-started from their neighbours (their optimum and its
// multipliers) agree with cold solves to the solver's tolerance in every
// figure of the welfare and the budget, and take fewer iterations.  The
// counts and ranks of the schedule's structure are read from the numbers
// as the solver leaves them and may tip over a threshold between two
// starts; the scheduler tests compare them, between runs that start alike.
TEST(SweepRun, WarmStartsAgreeWithColdStartsAndSaveIterations) {
    const TemporaryDirectory dir;
    const auto line = testing::write_sweep(dir.path(),
                                           "[[parameter]]\npath = \"population.correlation\"\n"
                                           "start = -0.6\nstop = 0.6\ncount = 5\n");
    const testing::ToolRun warm = testing::run_sweep_tool(
        {line.string(), "--output", (dir.path() / "warm").string(), "--workers", "1"});
    const testing::ToolRun cold = testing::run_sweep_tool(
        {line.string(), "--output", (dir.path() / "cold").string(), "--cold", "--workers", "2"});
    ASSERT_EQ(warm.status, 0) << warm.err;
    ASSERT_EQ(cold.status, 0) << cold.err;
    const Json w = table_of(dir.path() / "warm");
    const Json c = table_of(dir.path() / "cold");
    ASSERT_EQ(w.size(), c.size());
    int warm_iterations = 0;
    int cold_iterations = 0;
    for (std::size_t p = 0; p < w.size(); ++p) {
        for (const char* key :
             {"benchmark_welfare", "optimum_welfare", "welfare_gain", "consumption_equivalent",
              "first_best_welfare", "marginal_value_of_funds"}) {
            EXPECT_NEAR(w[p][key].get<double>(), c[p][key].get<double>(), 1e-7) << key;
        }
        EXPECT_EQ(w[p]["status"], "solved");
        EXPECT_TRUE(c[p]["warm_start"].is_null());
        // The middle point starts cold, the others from a solved neighbour.
        if (p == 2) {
            EXPECT_TRUE(w[p]["warm_start"].is_null());
        } else {
            EXPECT_EQ(point_distance_in_line(p, w[p]["warm_start"].get<std::size_t>()), 1U) << p;
            warm_iterations += w[p]["iterations"].get<int>();
            cold_iterations += c[p]["iterations"].get<int>();
        }
    }
    EXPECT_LT(warm_iterations, cold_iterations);
}

// A point whose row is gone is solved again by the next run, and only that
// point; a merge of a folder with a point missing says so and fails.
TEST(SweepRun, ResumesWithThePointsThatHaveNoRow) {
    const TemporaryDirectory dir;
    const auto sweep = testing::write_sweep(
        dir.path(),
        "[[parameter]]\npath = \"population.correlation\"\nvalues = [-0.5, 0.0, 0.5]\n");
    const std::filesystem::path out = dir.path() / "out";
    ASSERT_EQ(testing::run_sweep_tool({sweep.string(), "--output", out.string()}).status, 0);
    const std::string kept = testing::read_bytes(point_path(out, 0, PointFile::row));
    std::filesystem::remove(point_path(out, 1, PointFile::row));
    const testing::ToolRun merge =
        testing::run_sweep_tool({sweep.string(), "--merge", "--output", out.string()});
    EXPECT_EQ(merge.status, 1);
    EXPECT_NE(merge.err.find("1 missing (first: point 1)"), std::string::npos) << merge.err;
    EXPECT_EQ(table_of(out).size(), 2U);

    const testing::ToolRun again =
        testing::run_sweep_tool({sweep.string(), "--output", out.string()});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.err.find("2 of 3 points are solved in the folder already"), std::string::npos)
        << again.err;
    EXPECT_EQ(testing::read_bytes(point_path(out, 0, PointFile::row)), kept);
    EXPECT_EQ(table_of(out).size(), 3U);

    // A task of a job array submitted again leaves its solved point alone.
    const testing::ToolRun task =
        testing::run_sweep_tool({sweep.string(), "--point", "0", "--output", out.string()});
    EXPECT_EQ(task.status, 0);
    EXPECT_NE(task.out.find("point 0 is solved in"), std::string::npos) << task.out;
    EXPECT_EQ(testing::read_bytes(point_path(out, 0, PointFile::row)), kept);
}

// A worker that dies is a failed point with the reason in its row; the
// other points are solved, and the sweep's status says that one failed.
TEST(SweepRun, AFailedPointIsRecordedWithItsReasonAndTheRestRun) {
    const TemporaryDirectory dir;
    const auto sweep = testing::write_sweep(
        dir.path(),
        "[[parameter]]\npath = \"population.correlation\"\nvalues = [-0.5, 0.0, 0.5]\n");
    const std::filesystem::path out = dir.path() / "out";
    // A worker that is killed on point 1 and is the real one otherwise.
    const std::filesystem::path worker = dir.path() / "worker.sh";
    testing::write_bytes(worker,
                         "#!/bin/sh\necho about to fail\n"
                         "if [ \"$3\" = 1 ]; then kill -9 $$; fi\n"
                         "exec '" COUPLETAX_SWEEP_EXECUTABLE "' \"$@\"\n");
    std::filesystem::permissions(worker, std::filesystem::perms::owner_all);
    const SweepRead read = read_sweep_file(sweep);
    ASSERT_TRUE(read.sweep);
    ASSERT_EQ(claim_folder(*read.sweep, out), "");
    RunOptions options;
    options.executable = worker;
    options.folder = out;
    options.workers = 2;
    std::ostringstream err;
    const RunOutcome outcome = run_points(*read.sweep, options, err);
    EXPECT_EQ(outcome.solved, 2U);
    EXPECT_EQ(outcome.failed, 1U);
    const Json row = Json::parse(testing::read_bytes(point_path(out, 1, PointFile::row)));
    EXPECT_EQ(row["status"], "failed");
    EXPECT_EQ(row["reason"],
              "the worker was killed by signal 9 (Killed); its last words: about to fail");
    EXPECT_NE(err.str().find("point 1 (population.correlation = 0) failed: the worker was killed"),
              std::string::npos)
        << err.str();
    // The tool's status says so too, and the next run tries the point again.
    const testing::ToolRun merge =
        testing::run_sweep_tool({sweep.string(), "--merge", "--output", out.string()});
    EXPECT_EQ(merge.status, 1);
    EXPECT_EQ(table_of(out)[1]["status"], "failed");
    const testing::ToolRun again =
        testing::run_sweep_tool({sweep.string(), "--output", out.string()});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(table_of(out)[1]["status"], "solved");
}

// A point whose revenue no allocation raises (5 per couple where the
// couples earn at most 1.98 each) is a failed row with that reason, and
// nothing else of it is written; the other point is solved.
TEST(SweepRun, APointThatCannotRaiseItsRevenueFailsAsInfeasible) {
    const TemporaryDirectory dir;
    const auto sweep = testing::write_sweep(
        dir.path(), "[[parameter]]\npath = \"budget.revenue\"\nvalues = [0.0, 5.0]\n");
    const std::filesystem::path out = dir.path() / "out";
    const testing::ToolRun r =
        testing::run_sweep_tool({sweep.string(), "--output", out.string(), "--workers", "1"});
    EXPECT_EQ(r.status, 1) << r.err;
    const Json table = table_of(out);
    EXPECT_EQ(table[0]["status"], "solved");
    EXPECT_EQ(table[1]["status"], "failed");
    const std::string reason = table[1]["reason"];
    EXPECT_EQ(reason.rfind("infeasible: no allocation raises the revenue: budget.revenue 5 per "
                           "couple asks 45 in all",
                           0),
              0U)
        << reason;
    EXPECT_FALSE(std::filesystem::exists(point_path(out, 1, PointFile::allocation)));
    EXPECT_TRUE(std::filesystem::exists(point_path(out, 0, PointFile::allocation)));
}

// Interrupted by SIGINT, the tool stops its workers, keeps what is solved
// and ends with status 130; the next run solves the rest.
TEST(SweepRun, AnInterruptedSweepKeepsItsPointsAndResumes) {
    const TemporaryDirectory dir;
    const auto sweep = testing::write_sweep(dir.path(),
                                            "[[parameter]]\npath = \"population.correlation\"\n"
                                            "values = [-0.6, -0.3, 0.0, 0.3, 0.6]\n");
    const std::filesystem::path out = dir.path() / "out";
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        execl(COUPLETAX_SWEEP_EXECUTABLE, COUPLETAX_SWEEP_EXECUTABLE, sweep.c_str(), "--output",
              out.c_str(), "--workers", "1", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    // Wait for the first point, then interrupt.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(point_path(out, 0, PointFile::row)) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    const Json partial = table_of(out);
    if (partial.size() == 5) GTEST_SKIP() << "the sweep finished before it could be interrupted";
    EXPECT_EQ(WEXITSTATUS(status), 130);
    for (const Json& row : partial) EXPECT_EQ(row["status"], "solved");
    const testing::ToolRun again =
        testing::run_sweep_tool({sweep.string(), "--output", out.string()});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(table_of(out).size(), 5U);
}

}  // namespace
}  // namespace coupletax
