// The tools on economy files: the built-in economy's file gives the
// program's rates and its own budget; the optimum's CSV names its economy, the report
// verifies it for that economy and refuses it for another; bad economy files
// are one line naming file, line and key, with nothing written.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "economy_file/economy_file.hpp"
#include "optimum/cli.hpp"
#include "optimum/optimum_run.hpp"
#include "optimum/output.hpp"
#include "test_support.hpp"
#include "tool_support.hpp"

namespace coupletax {
namespace {

using testing::TemporaryDirectory;

const std::string MODELS = COUPLETAX_MODELS;

using RunResult = testing::ToolRun;
const auto run = testing::run_tool;

// The report executable on the arguments; its standard error in `err`, its
// standard output in `out` if given.
int report(const std::string& arguments, const TemporaryDirectory& dir, std::string& err,
           std::string* out = nullptr) {
    const std::string err_path = (dir.path() / "report.err").string();
    const std::string command = "'" COUPLETAX_REPORT_EXECUTABLE "' " + arguments + " > '" +
                                (dir.path() / "report.out").string() + "' 2> '" + err_path + "'";
    const int status = std::system(command.c_str());
    err = testing::read_bytes(err_path);
    if (out != nullptr) *out = testing::read_bytes(dir.path() / "report.out");
    std::filesystem::remove(err_path);
    std::filesystem::remove(dir.path() / "report.out");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// The built-in economy's file is an economy file: the program's rates, the
// transfer balanced to rounding and its own requirement (no revenue), where
// the built-in economy keeps the program's benchmark and the 8.79e-7 it
// raises.  The two optima then differ by the price of that budget, the
// multiplier times the difference of the floors, to first order.
TEST(ModelTool, BuiltInFileHasTheProgramsRatesAndItsOwnBudget) {
    const EconomyFile file = read_economy_file(MODELS + "/builtin.toml");
    ASSERT_TRUE(file.ok) << file.error;
    OptimumRequest from_file;
    from_file.economy = file.economy;
    const OptimumRun model = compute_optimum(from_file);
    const OptimumRun builtin = compute_optimum(OptimumRequest{});
    const LinearTax& program = testing::builtin_linear_tax();
    EXPECT_EQ(bits(model.benchmark.husband_rate), bits(program.husband_rate));
    EXPECT_EQ(bits(model.benchmark.wife_rate), bits(program.wife_rate));
    EXPECT_EQ(model.benchmark.husband_rate, 0.28);
    EXPECT_EQ(model.benchmark.wife_rate, 0.12);
    EXPECT_EQ(bits(builtin.benchmark.transfer), bits(program.transfer));
    EXPECT_NEAR(model.benchmark.transfer, program.transfer, 1e-6);
    EXPECT_NE(model.benchmark.transfer, program.transfer);
    EXPECT_EQ(model.budget_floor, 0.0);
    EXPECT_LE(std::fabs(budget_of(model.benchmark.allocation)), 1e-14);
    EXPECT_EQ(bits(builtin.budget_floor), bits(budget_of(builtin.benchmark.allocation)));
    EXPECT_NEAR(builtin.budget_floor, 8.79e-7, 1e-9);
    ASSERT_TRUE(model.succeeded());
    ASSERT_TRUE(builtin.succeeded());
    EXPECT_NEAR(builtin.solution.welfare, -124.10312871, 1e-8);
    const double price = builtin.solution.row_multipliers.front();
    EXPECT_NEAR(model.welfare - builtin.welfare,
                price * (builtin.budget_floor - model.budget_floor), 1e-9);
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

// The CSV as a spreadsheet saves it again (a byte order mark, CR LF line
// ends) is the same allocation; what is not a file is refused in its own
// words; an economy file whose stem cannot be a name is refused by both
// tools, not a crash.
TEST(ModelTool, ReportReadsASavedAgainCsvAndRefusesWhatIsNotAFile) {
    const TemporaryDirectory dir;
    const std::string model = MODELS + "/unequal_classes.toml";
    const std::string output = (dir.path() / "optimum.csv").string();
    ASSERT_EQ(run({"--model", model, "--output", output}).status, 0);
    std::string crlf;
    for (const char c : testing::read_bytes(output)) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    const std::string saved = (dir.path() / "saved.csv").string();
    std::string err;
    for (const std::string& bytes :
         {crlf, "\xEF\xBB\xBF" + crlf, "\xEF\xBB\xBF" + testing::read_bytes(output)}) {
        testing::write_bytes(saved, bytes);
        EXPECT_EQ(report("--model '" + model + "' '" + saved + "'", dir, err), 0) << err;
    }
    EXPECT_EQ(report("--model '" + model + "' /dev/zero", dir, err), 2);
    EXPECT_EQ(err, "coupletax-report: /dev/zero: is a device, not a file\n");
    EXPECT_EQ(report("--model /dev/zero '" + output + "'", dir, err), 2);
    EXPECT_EQ(err, "coupletax-report: /dev/zero:0: (file): is a device, not a file\n");
    // The same CSV as the optimum's start; /dev/zero is no start.
    const RunResult resumed = run({"--model", model, "--start", saved, "--output", output});
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    const RunResult zero = run({"--model", model, "--start", "/dev/zero", "--output", output});
    EXPECT_EQ(zero.status, 2);
    EXPECT_EQ(zero.err, "coupletax-optimum: /dev/zero: is a device, not a file\n");

    std::string unnamed = testing::read_bytes(model);
    unnamed.erase(0, unnamed.find("\n[") + 1);  // the name and description go
    const std::string comma = (dir.path() / "a,b.toml").string();
    testing::write_bytes(comma, unnamed);
    const std::string refusal = comma + ":0: name: missing, and the file's name \"a,b\"";
    const RunResult solved = run({"--model", comma, "--output", output});
    EXPECT_EQ(solved.status, 2);
    EXPECT_EQ(solved.err.rfind("coupletax-optimum: " + refusal, 0), 0u) << solved.err;
    EXPECT_EQ(report("--model '" + comma + "' '" + output + "'", dir, err), 2);
    EXPECT_EQ(err.rfind("coupletax-report: " + refusal, 0), 0u) << err;
}

// The default output's name takes the economy's name through the one rule
// that keeps it a file in the current folder.
TEST(ModelTool, DefaultOutputNameStaysInTheCurrentFolder) {
    Economy economy = economy_with_classes(2);
    economy.name = "x/../../escaped";
    const std::filesystem::path name = default_output_name(economy);
    EXPECT_EQ(name.filename(), name);
    EXPECT_EQ(name.string(), "夫婦の最適所得税_最適解_x_.._.._escaped.csv");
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

// The allocation CSV `csv` with every consumption multiplied by `factor`.
// Utility is ln c plus the hours' terms in both families, so a common
// factor on consumption moves every utility by the same ln(factor): every
// incentive condition stays as it was (up to rounding), and only the
// budget raises less.
std::string scaled_consumption(const std::string& csv, double factor) {
    std::istringstream in(csv);
    std::string line;
    std::string out;
    for (int k = 0; std::getline(in, line); ++k) {
        if (k >= 2) {
            std::vector<std::string> fields;
            std::istringstream row(line);
            for (std::string field; std::getline(row, field, ',');) fields.push_back(field);
            std::array<char, 32> text{};
            std::snprintf(text.data(), text.size(), "%.17g", std::stod(fields[4]) * factor);
            fields[4] = text.data();
            line.clear();
            for (std::size_t f = 0; f < fields.size(); ++f) line += (f ? "," : "") + fields[f];
        }
        out += line + '\n';
    }
    return out;
}

// Economies whose linear benchmark's secant leaves between 1e-6 and 4e-5 of
// the budget unbalanced, either way: an outside transfer (negative revenue)
// with elastic hours, an averse planner with unequal weights, a wide wage
// range, a revenue with correlated wages.  The optimum raises the economy's
// own revenue times its mass, at full precision, summed here from the CSV;
// the report verifies the file against that requirement, and fails it once
// every consumption is larger by 1e-8 of itself: that raises 3e-8 to 2e-7
// less, beyond the rounding margin of 1e-9 but within what the secant
// left, by which the report used to measure it.
TEST(ModelTool, TheOptimumRaisesTheEconomysOwnRevenueAndTheReportHoldsItToIt) {
    const TemporaryDirectory dir;
    for (const char* name : {"elastic_2x4", "averse_4x3", "wide_3x3", "revenue_6x5"}) {
        const std::string model = std::string(COUPLETAX_BUDGET_ECONOMIES) + "/" + name + ".toml";
        const EconomyFile file = read_economy_file(model);
        ASSERT_TRUE(file.ok) << file.error;
        const Economy& e = file.economy;
        const double required = e.revenue * e.total_mass();
        const std::string output = (dir.path() / (std::string(name) + ".csv")).string();
        const RunResult r = run({"--model", model, "--output", output});
        ASSERT_EQ(r.status, 0) << name << ": " << r.err;
        const std::string csv = testing::read_bytes(output);
        std::istringstream in(csv);
        std::string line;
        std::getline(in, line);
        std::getline(in, line);
        double raised = 0.0;
        for (std::size_t t = 0; std::getline(in, line); ++t) {
            std::vector<double> v;
            std::istringstream row(line);
            for (std::string field; std::getline(row, field, ',');) {
                v.push_back(field.empty() ? 0.0 : std::stod(field));
            }
            raised += e.mass_of(t) * ((v[5] + v[6]) - v[4]);
        }
        EXPECT_GE(raised, required) << name;
        EXPECT_LT(raised, required + 1e-8) << name;  // the budget binds

        std::string err;
        std::string out;
        EXPECT_EQ(report("--model '" + model + "' '" + output + "'", dir, err, &out), 0)
            << name << ": " << err << out;
        const std::string short_path = (dir.path() / (std::string(name) + "_short.csv")).string();
        testing::write_bytes(short_path, scaled_consumption(csv, 1.0 + 1e-8));
        EXPECT_EQ(report("--model '" + model + "' '" + short_path + "'", dir, err, &out), 1)
            << name << ": " << out;
        EXPECT_NE(out.find("verification: FAILED"), std::string::npos) << out;
        EXPECT_NE(out.find("  budget: earnings − consumption = "), std::string::npos) << out;
        EXPECT_NE(out.find(", below the required "), std::string::npos) << out;
        // The budget is the only fault.
        EXPECT_NE(out.find(" 0 violated"), std::string::npos) << out;
    }
}

// A revenue that no allocation raises (5 per couple where everyone working
// the most hours earns 1.04): status 1, one line saying so, nothing written.
TEST(ModelTool, AnEconomyThatCannotRaiseItsRevenueIsInfeasibleAndNothingIsWritten) {
    const TemporaryDirectory dir;
    const std::string model = std::string(COUPLETAX_BUDGET_ECONOMIES) + "/infeasible_6x6.toml";
    const std::string output = (dir.path() / "optimum.csv").string();
    const auto before = testing::snapshot(dir.path());
    const RunResult r = run({"--model", model, "--output", output});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "coupletax-optimum: infeasible: no allocation raises the revenue: budget.revenue 5 "
              "per couple asks 180 in all, but even with every spouse working 0.99 of the hours "
              "and no couple consuming anything the couples earn only 37.422; nothing written\n");
    EXPECT_EQ(testing::snapshot(dir.path()), before);
}

// The lines of `text` from the one that starts with `from` up to, not
// including, the next that starts with `to`.
std::string block(const std::string& text, const std::string& from, const std::string& to) {
    const std::size_t begin = text.find("\n" + from);
    if (begin == std::string::npos) return "";
    const std::size_t end = text.find("\n" + to, begin + 1);
    return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// The report's page of figures without the file's name and the largest
// envy, a residue of the solver (-1e-10 or -1.02e-10, the margin).
std::string report_figures(std::string text) {
    text.erase(text.find("file: "), text.find('\n', text.find("file: ")) - text.find("file: "));
    const std::size_t envy = text.find(", largest envy ");
    text.erase(envy, text.find(')', envy) - envy);
    return text;
}

// An averse planner on 5 x 5 classes: eleven types share a bundle with
// another and seven are made equal to an alike type's, and the pooled
// rank correlations used to depend on the start (the wife's -0.617 from
// the benchmark, -0.552 from the optimum with consumption cut by a
// twentieth).  From the benchmark and from two such start files, every
// figure that the summary and the report print is the same, and the CSVs
// agree to the solver's tolerance, each verified by the report.
TEST(ModelTool, APooledEconomyGivesTheSameFiguresFromEveryStart) {
    const TemporaryDirectory dir;
    const std::string model = (dir.path() / "averse5.toml").string();
    testing::write_bytes(model,
                         "name = \"averse5\"\n[wages.husband]\ncount = 5\nstep = 0.2\n"
                         "[wages.wife]\ncount = 5\nstep = 0.1\n[planner]\naversion = 1.0\n");
    const std::string cold = (dir.path() / "cold.csv").string();
    const RunResult first = run({"--model", model, "--output", cold});
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string cold_csv = testing::read_bytes(cold);
    std::string err;
    std::string cold_report;
    ASSERT_EQ(report("--model '" + model + "' '" + cold + "'", dir, err, &cold_report), 0) << err;
    ASSERT_NE(cold_report.find("11 types share one"), std::string::npos) << cold_report;
    const std::string cold_wedges = block(first.out, "  optimum:", "  benchmark:");
    ASSERT_NE(cold_report.find("rank correlation with her husband's income -0.552"),
              std::string::npos)
        << cold_report;

    const auto values = [](const std::string& csv) {
        std::vector<std::string> fields;
        std::istringstream in(csv.substr(csv.find('\n', csv.find('\n') + 1) + 1));
        for (std::string line; std::getline(in, line);) {
            std::istringstream row(line);
            for (std::string field; std::getline(row, field, ',');) fields.push_back(field);
        }
        return fields;
    };
    const std::vector<std::string> cold_values = values(cold_csv);
    for (const double cut : {0.95, 0.8}) {
        SCOPED_TRACE(cut);
        const std::string start = (dir.path() / "start.csv").string();
        testing::write_bytes(start, scaled_consumption(cold_csv, cut));
        const std::string warm = (dir.path() / "warm.csv").string();
        const RunResult again = run({"--model", model, "--start", start, "--output", warm});
        ASSERT_EQ(again.status, 0) << again.err;
        // The summary of a run from a file has the start's wedges next.
        EXPECT_EQ(block(again.out, "  optimum:", "  start file:"), cold_wedges);
        std::string warm_report;
        ASSERT_EQ(report("--model '" + model + "' '" + warm + "'", dir, err, &warm_report), 0)
            << err;
        EXPECT_EQ(report_figures(warm_report), report_figures(cold_report));
        const std::vector<std::string> warm_values = values(testing::read_bytes(warm));
        ASSERT_EQ(warm_values.size(), cold_values.size());
        for (std::size_t k = 0; k < cold_values.size(); ++k) {
            // A wedge is defined in both or in neither; numbers agree to
            // the solver's tolerance (flat directions of the optimum move
            // some by up to about 2e-6).
            ASSERT_EQ(warm_values[k].empty(), cold_values[k].empty()) << k;
            if (cold_values[k].empty()) continue;
            EXPECT_NEAR(std::stod(warm_values[k]), std::stod(cold_values[k]), 1e-5) << k;
        }
    }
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
            // and CSV, which the report verifies again.
            EXPECT_NE(r.out.find("verification: passed"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("wives work in "), std::string::npos) << r.out;
            std::ifstream csv(output);
            int lines = 0;
            for (std::string line; std::getline(csv, line);) ++lines;
            EXPECT_EQ(lines, 102) << output;  // the economy's line, the header, 100 types
            std::string err;
            std::string reported;
            EXPECT_EQ(report("--model '" + model + "' '" + output + "'", dir, err, &reported), 0)
                << err;
            EXPECT_NE(reported.find("verification: passed"), std::string::npos) << reported;
            continue;
        }
        EXPECT_NE(
            r.out.find(
                "verification at zero tolerance of the point written (full precision): passed"),
            std::string::npos)
            << r.out;
        // Of the examples only the elastic wives' grid benchmark has a rate
        // on the 10-40 % grid's edge (the husband's 40 %), and says so.
        EXPECT_EQ(
            r.out.find("note: the benchmark's best pair lies on its grid's edge "
                       "(husband's rate at the grid's upper edge (40 %))") != std::string::npos,
            entry.path().stem() == "elastic_wives")
            << r.out;
        // The conditions past the cap of hours in the family's own terms: the
        // log family's leisure term is continued, the elastic family's
        // disutility of work has a value at any hours.
        const bool elastic =
            read_economy_file(model).economy.preferences.family == PreferenceFamily::elastic;
        EXPECT_EQ(r.out.find("continuation of ln(1 - h)") != std::string::npos, !elastic) << r.out;
        EXPECT_EQ(
            r.out.find("the disutility of work past the cap of 0.99 hours") != std::string::npos,
            elastic)
            << r.out;
        std::string err;
        EXPECT_EQ(report("--model '" + model + "' '" + output + "'", dir, err), 0)
            << model << ": " << err;
    }
    EXPECT_GE(examples, 6);
}

}  // namespace
}  // namespace coupletax
