// The tools on economy files: the built-in economy's file gives the built-in
// optimum and benchmark; the optimum's CSV names its economy, the report
// verifies it for that economy and refuses it for another; bad economy files
// are one line naming file, line and key, with nothing written.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "economy_file/economy_file.hpp"
#include "optimum/cli.hpp"
#include "optimum/optimum_run.hpp"
#include "test_support.hpp"
#include "tool_support.hpp"

namespace coupletax {
namespace {

using testing::TemporaryDirectory;

const std::string MODELS = COUPLETAX_MODELS;

using RunResult = testing::ToolRun;
const auto run = testing::run_tool;

// The report executable on the arguments; its standard error in `err`.
int report(const std::string& arguments, const TemporaryDirectory& dir, std::string& err) {
    const std::string err_path = (dir.path() / "report.err").string();
    const std::string command = "'" COUPLETAX_REPORT_EXECUTABLE "' " + arguments + " > '" +
                                (dir.path() / "report.out").string() + "' 2> '" + err_path + "'";
    const int status = std::system(command.c_str());
    err = testing::read_bytes(err_path);
    std::filesystem::remove(err_path);
    std::filesystem::remove(dir.path() / "report.out");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

TEST(ModelTool, BuiltInFileGivesTheBuiltInOptimumAndTheProgramsBenchmark) {
    const EconomyFile file = read_economy_file(MODELS + "/builtin.toml");
    ASSERT_TRUE(file.ok) << file.error;
    OptimumRequest from_file;
    from_file.economy = file.economy;
    const OptimumRun model = compute_optimum(from_file);
    const OptimumRun builtin = compute_optimum(OptimumRequest{});
    const LinearTax& program = testing::builtin_linear_tax();
    EXPECT_EQ(bits(model.benchmark.husband_rate), bits(program.husband_rate));
    EXPECT_EQ(bits(model.benchmark.wife_rate), bits(program.wife_rate));
    EXPECT_EQ(bits(model.benchmark.transfer), bits(program.transfer));
    EXPECT_EQ(model.benchmark.husband_rate, 0.28);
    EXPECT_EQ(model.benchmark.wife_rate, 0.12);
    ASSERT_TRUE(model.succeeded());
    ASSERT_TRUE(builtin.succeeded());
    // The same problem to the bit, so the same solve.
    EXPECT_EQ(bits(model.welfare), bits(builtin.welfare));
    EXPECT_NEAR(model.solution.welfare, -124.10312871, 1e-8);
}

TEST(ModelTool, CsvNamesItsEconomyTheReportVerifiesItAndRefusesItForAnother) {
    const TemporaryDirectory dir;
    const std::string model = MODELS + "/unequal_classes.toml";
    const std::string output = (dir.path() / "optimum.csv").string();
    const RunResult r = run({"--model", model, "--output", output});
    ASSERT_EQ(r.status, 0) << r.err;
    const EconomyFile file = read_economy_file(model);
    ASSERT_TRUE(file.ok);
    const std::string csv = testing::read_bytes(output);
    EXPECT_EQ(csv.substr(0, csv.find('\n')), "economy,unequal_classes," + file.economy.hash);
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 2 + 8 * 4);
    EXPECT_NE(r.out.find("economy: unequal_classes (" + file.economy.hash + "), 8 x 4"),
              std::string::npos)
        << r.out;

    std::string err;
    EXPECT_EQ(report("--model '" + model + "' '" + output + "'", dir, err), 0) << err;
    // The same numbers are no allocation of another economy, even one of the
    // same shape: the report says whose they are.
    const std::string other = (dir.path() / "other.toml").string();
    testing::write_bytes(other, testing::read_bytes(model) + "\n[budget]\nrevenue = 0.01\n");
    EXPECT_EQ(report("--model '" + other + "' '" + output + "'", dir, err), 2);
    EXPECT_NE(err.find("an allocation of economy \"unequal_classes\" (" + file.economy.hash +
                       "), not of \"unequal_classes\" ("),
              std::string::npos)
        << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;

    // A start from the CSV of the same economy, but not of another.
    const std::string again = (dir.path() / "again.csv").string();
    const RunResult resumed = run({"--model", model, "--start", output, "--output", again});
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    const RunResult refused = run({"--model", other, "--start", output, "--output", again});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("not of \"unequal_classes\""), std::string::npos) << refused.err;
}

TEST(ModelTool, BadEconomyFileIsOneLineWithFileLineAndKeyAndNothingIsWritten) {
    const TemporaryDirectory dir;
    const std::string output = (dir.path() / "out.csv").string();
    const std::string builtin = testing::read_bytes(MODELS + "/builtin.toml");
    struct Case {
        std::string text;
        std::string message;  // after "coupletax-optimum: FILE:"
    };
    const Case cases[] = {
        {builtin + "colour = \"blue\"\n", "28: incentives.colour: unknown key"},
        {"[wages.husband]\ncount = 3\nstep = 0.2\n[wages.wife]\ncount = 0\nstep = 0.1\n",
         "5: wages.wife.count: must be from 1 to 1000"},
        {"[wages.husband]\ncount = 2\nstep = 0.2\n[wages.wife]\ncount = 2\nstep = 0.1\n"
         "[preferences]\nfamily = \"elastic\"\nwife_elasticity = -0.5\n",
         "9: preferences.wife_elasticity: must be positive"},
    };
    int k = 0;
    for (const Case& c : cases) {
        const std::string path = (dir.path() / ("bad" + std::to_string(k++) + ".toml")).string();
        testing::write_bytes(path, c.text);
        const auto before = testing::snapshot(dir.path());
        const RunResult r = run({"--model", path, "--output", output});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.out, "");
        const std::string expected = "coupletax-optimum: " + path + ":" + c.message;
        EXPECT_EQ(r.err.substr(0, expected.size()), expected) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(testing::snapshot(dir.path()), before);
    }
    const RunResult both = run({"--model", MODELS + "/builtin.toml", "--classes", "3"});
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.err.find("--classes gives the built-in lines"), std::string::npos) << both.err;
}

// Every economy in models/ solves, verifies at the solver's margin, and its
// CSV is reported as verified.
TEST(ModelTool, EveryExampleSolvesVerifiesAndIsReported) {
    const TemporaryDirectory dir;
    int examples = 0;
    for (const auto& entry : std::filesystem::directory_iterator(MODELS)) {
        if (entry.path().extension() != ".toml") continue;
        ++examples;
        const std::string model = entry.path().string();
        const std::string output = (dir.path() / (entry.path().stem().string() + ".csv")).string();
        const RunResult r = run({"--model", model, "--output", output});
        ASSERT_EQ(r.status, 0) << model << ": " << r.err;
        if (read_economy_file(model).economy.wife_cost) {
            // Two bundles per type (docs/participation.md): its own summary
            // and CSV, which the report does not read.
            EXPECT_NE(r.out.find("verification: passed"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("wives work in "), std::string::npos) << r.out;
            std::ifstream csv(output);
            int lines = 0;
            for (std::string line; std::getline(csv, line);) ++lines;
            EXPECT_EQ(lines, 102) << output;  // the economy's line, the header, 100 types
            std::string err;
            EXPECT_EQ(report("--model '" + model + "' '" + output + "'", dir, err), 2);
            EXPECT_NE(err.find("participation margin has two bundles per type"), std::string::npos)
                << err;
            continue;
        }
        EXPECT_NE(
            r.out.find(
                "verification at zero tolerance of the point written (full precision): passed"),
            std::string::npos)
            << r.out;
        std::string err;
        EXPECT_EQ(report("--model '" + model + "' '" + output + "'", dir, err), 0)
            << model << ": " << err;
    }
    EXPECT_GE(examples, 6);
}

}  // namespace
}  // namespace coupletax
