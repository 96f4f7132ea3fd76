// The sweep file: its points, and the files a sweep refuses, each with one
// line that names the problem, status 2 and nothing run or written.

#include "sweep/sweep_file.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "economy_file/economy_file.hpp"

#include "sweep/point_economy.hpp"
#include "sweep_support.hpp"

namespace coupletax {
namespace {

using testing::TemporaryDirectory;

TEST(SpacedValues, EndAtStartAndStopExactly) {
    const std::vector<double> v = spaced_values(-0.6, 0.6, 7);
    ASSERT_EQ(v.size(), 7U);
    EXPECT_EQ(v.front(), -0.6);
    EXPECT_EQ(v.back(), 0.6);
    EXPECT_EQ(v[3], 0.0);
    for (std::size_t k = 1; k < v.size(); ++k) EXPECT_NEAR(v[k] - v[k - 1], 0.2, 1e-15);
}

// Two parameters: every pair, the first parameter's index outer; point
// numbers and indices map both ways.
TEST(SweepPoints, TwoParametersTakeEveryPairFirstOuter) {
    const TemporaryDirectory dir;
    const auto path = testing::write_sweep(dir.path(),
                                           "[[parameter]]\npath = \"classes\"\n"
                                           "values = [3, 4]\n"
                                           "[[parameter]]\npath = \"planner.aversion\"\n"
                                           "start = 0.0\nstop = 2.0\ncount = 3\n");
    const SweepRead read = read_sweep_file(path);
    ASSERT_TRUE(read.sweep) << read.error;
    const Sweep& s = *read.sweep;
    ASSERT_EQ(s.points(), 6U);
    EXPECT_EQ(s.values_of(0), (std::vector<double>{3.0, 0.0}));
    EXPECT_EQ(s.values_of(2), (std::vector<double>{3.0, 2.0}));
    EXPECT_EQ(s.values_of(3), (std::vector<double>{4.0, 0.0}));
    for (std::size_t p = 0; p < s.points(); ++p) EXPECT_EQ(s.point_of(s.index_of(p)), p);
}

// The point's economy is the base file with the values set: tables made
// where the base has none, floats back to the same bits, the name extended
// by the values; `classes` puts the economy on the built-in lines, to the
// bit, so that the point is the economy of coupletax-optimum --classes.
TEST(PointEconomy, SetsTheValuesInTheBaseFile) {
    const TemporaryDirectory dir;
    const double awkward = 0.1 + 0.2;
    const auto path = testing::write_sweep(
        dir.path(),
        "[[parameter]]\npath = \"classes\"\nvalues = [7]\n"
        "[[parameter]]\npath = \"planner.aversion\"\nvalues = [0.30000000000000004]\n");
    const SweepRead read = read_sweep_file(path);
    ASSERT_TRUE(read.sweep) << read.error;
    const std::string text = point_economy_text(*read.sweep, 0);
    EXPECT_NE(text.find("[planner]"), std::string::npos) << text;
    EXPECT_NE(text.find("name = 'small (classes = 7; planner.aversion = 0.30000000000000004)'"),
              std::string::npos)
        << text;
    const PointEconomy point = read_point_economy(text, "point.toml");
    ASSERT_TRUE(point.ok) << point.error;
    EXPECT_EQ(point.economy.planner.aversion, awkward);
    const Economy lines = economy_with_classes(7);
    EXPECT_EQ(point.economy.husband_wage, lines.husband_wage);
    EXPECT_EQ(point.economy.wife_wage, lines.wife_wage);
    // The request of a single solve of that economy, with its scope.
    ASSERT_TRUE(point.request.economy);
    EXPECT_EQ(point.request.economy->planner.aversion, awkward);
}

struct BadSweep {
    const char* what;
    std::string sweep;  // the sweep file's text; economy.toml is the small economy
    const char* message;
};

void PrintTo(const BadSweep& bad, std::ostream* out) { *out << bad.what; }

class BadSweepFile : public ::testing::TestWithParam<BadSweep> {};

TEST_P(BadSweepFile, IsRefusedWithOneLineAndNothingRun) {
    const TemporaryDirectory dir;
    testing::write_bytes(dir.path() / "economy.toml", testing::SMALL_ECONOMY);
    testing::write_bytes(dir.path() / "sweep.toml", GetParam().sweep);
    const std::filesystem::path out = dir.path() / "out";
    const testing::ToolRun run =
        testing::run_sweep_tool({(dir.path() / "sweep.toml").string(), "--output", out.string()});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(std::filesystem::exists(out));
}

const std::string ECONOMY = "economy = \"economy.toml\"\n";
const std::string CLASSES = "[[parameter]]\npath = \"classes\"\nvalues = [3]\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, BadSweepFile,
    ::testing::Values(
        BadSweep{"UnknownParameter",
                 ECONOMY + "[[parameter]]\npath = \"population.corelation\"\nvalues = [0.1]\n",
                 "unknown parameter \"population.corelation\"; the economy's numbers are: "},
        BadSweep{"OutOfRange",
                 ECONOMY + "[[parameter]]\npath = \"planner.aversion\"\nvalues = [0, 60]\n",
                 "parameter 1: planner.aversion: the value 60 is out of range (planner.aversion "
                 "must be from 0 to 50)"},
        // Refused before any economy is built: 102 economies of 900 to 1001
        // classes per spouse would take minutes to build and check.
        BadSweep{"ClassesOutOfRange",
                 ECONOMY + "[[parameter]]\npath = \"classes\"\nstart = 900\nstop = 1001\n"
                           "count = 102\n",
                 "the value 900 is out of range (classes must be from 2 to 200)"},
        BadSweep{"CorrelationOutOfRange",
                 ECONOMY + "[[parameter]]\npath = \"population.correlation\"\n"
                           "values = [0.5, 1]\n",
                 "the value 1 is out of range (population.correlation must lie strictly"},
        BadSweep{"CountOutOfRange",
                 ECONOMY + "[[parameter]]\npath = \"wages.wife.count\"\nvalues = [2, 1001]\n",
                 "the value 1001 is out of range (wages.wife.count must be from 1 to 1000)"},
        BadSweep{"StepNotPositive",
                 ECONOMY + "[[parameter]]\npath = \"wages.wife.step\"\nvalues = [0.1, 0]\n",
                 "the value 0 is out of range (wages.wife.step must be positive)"},
        BadSweep{"TwoLineDescription",
                 ECONOMY + "description = \"\"\"one\ntwo\"\"\"\n[[parameter]]\n"
                           "path = \"classes\"\nvalues = [3]\n",
                 "description must be one line without control characters"},
        BadSweep{"EscapeInName",
                 ECONOMY + "name = \"x\\u001b[2J\"\n[[parameter]]\npath = \"classes\"\n"
                           "values = [3]\n",
                 "name must be one line without control characters"},
        BadSweep{"EconomyIsAFolder",
                 "economy = \".\"\n[[parameter]]\npath = \"classes\"\nvalues = [3]\n",
                 "cannot read the economy file "},
        BadSweep{"EmptyList", ECONOMY + "[[parameter]]\npath = \"planner.aversion\"\nvalues = []\n",
                 "planner.aversion: values is an empty list"},
        BadSweep{"NotWhole", ECONOMY + "[[parameter]]\npath = \"classes\"\nvalues = [3.5]\n",
                 "classes is a count; 3.5 is not a whole number"},
        BadSweep{"BothForms",
                 ECONOMY + "[[parameter]]\npath = \"planner.aversion\"\nvalues = [1]\nstart = 0\n",
                 "give either values or start, stop and count, not both"},
        BadSweep{"CountOfOne",
                 ECONOMY + "[[parameter]]\npath = \"planner.aversion\"\nstart = 0\nstop = 1\n"
                           "count = 1\n",
                 "count must be a whole number from 2"},
        BadSweep{"RepeatedValue", ECONOMY + "[[parameter]]\npath = \"classes\"\nvalues = [3, 3]\n",
                 "the value 3 comes twice"},
        BadSweep{"ThreeParameters",
                 ECONOMY + "[[parameter]]\npath = \"classes\"\nvalues = [3]\n"
                           "[[parameter]]\npath = \"planner.aversion\"\nvalues = [0]\n"
                           "[[parameter]]\npath = \"budget.revenue\"\nvalues = [0]\n",
                 "a sweep varies one or two parameters, not 3"},
        BadSweep{"NoParameter", ECONOMY, "no [[parameter]]"},
        BadSweep{"UnknownKey", ECONOMY + "workers = 4\n", "unknown key \"workers\""},
        BadSweep{"NoEconomyFile",
                 "economy = \"missing.toml\"\n[[parameter]]\npath = \"planner.aversion\"\n"
                 "values = [0]\n",
                 ": cannot be read: No such file or directory"},
        BadSweep{"Syntax", ECONOMY + "[[parameter]\n", "sweep.toml: 2:"}),
    [](const ::testing::TestParamInfo<BadSweep>& c) { return std::string(c.param.what); });

// A regime the sweep names is read and checked with the sweep file: a file
// that is not there, or not a regime file, and the keys that go with it.
std::vector<BadSweep> bad_regimes() {
    std::vector<BadSweep> cases{
        {"RegimeMissing", ECONOMY + "regime = \"missing.toml\"\n" + CLASSES,
         ": cannot read the regime file "},
        {"RegimeNotString", ECONOMY + "regime = 3\n" + CLASSES, "regime must be a string"},
        {"OptimiseNotBoolean",
         ECONOMY + "regime = \"economy.toml\"\noptimise_regime = 1\n" + CLASSES,
         "optimise_regime must be true or false"},
        {"OptimiseWithoutRegime", ECONOMY + "optimise_regime = true\n" + CLASSES,
         "optimise_regime goes with regime = \"FILE\""}};
#ifdef COUPLETAX_SWEEP_REGIMES
    // The economy file is no regime file: the regime reader's own line.
    cases.push_back({"NotARegime", ECONOMY + "regime = \"economy.toml\"\n" + CLASSES,
                     "sweep.toml: the regime: "});
#endif
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Regime, BadSweepFile, ::testing::ValuesIn(bad_regimes()),
                         [](const ::testing::TestParamInfo<BadSweep>& c) {
                             return std::string(c.param.what);
                         });

// A folder that holds the points of another sweep (another sweep file, or
// the same one over another base economy) is refused, and so is a folder of
// other files; nothing in it changes.
TEST(SweepFolder, ARunRefusesAFolderOfAnotherSweep) {
    const TemporaryDirectory dir;
    const auto first = testing::write_sweep(
        dir.path(), "[[parameter]]\npath = \"classes\"\nvalues = [2]\n", "first.toml");
    const std::filesystem::path out = dir.path() / "out";
    ASSERT_EQ(testing::run_sweep_tool({first.string(), "--output", out.string()}).status, 0);
    const auto second = testing::write_sweep(
        dir.path(), "[[parameter]]\npath = \"classes\"\nvalues = [2, 3]\n", "second.toml");
    const auto before = testing::snapshot(out);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{second.string(), "--output", out.string()},
          {second.string(), "--point", "1", "--output", out.string()},
          {second.string(), "--merge", "--output", out.string()}}) {
        const testing::ToolRun run = testing::run_sweep_tool(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("holds the points of another sweep"), std::string::npos) << run.err;
    }
    testing::write_bytes(dir.path() / "economy.toml", "name = \"other\"\n");
    const testing::ToolRun changed =
        testing::run_sweep_tool({first.string(), "--output", out.string()});
    EXPECT_EQ(changed.status, 2);
    EXPECT_NE(changed.err.find("this sweep file over another base economy"), std::string::npos)
        << changed.err;
    EXPECT_EQ(testing::snapshot(out), before);

    const std::filesystem::path other = dir.path() / "other";
    std::filesystem::create_directory(other);
    testing::write_bytes(other / "notes.txt", "mine");
    const testing::ToolRun foreign =
        testing::run_sweep_tool({first.string(), "--output", other.string()});
    EXPECT_EQ(foreign.status, 2);
    EXPECT_NE(foreign.err.find("holds files but is not a sweep's folder"), std::string::npos);
}

// Every mode refuses a sweep whose values are out of range, or a point
// that is not one, at once: --count and a job array's --point K build no
// economy of another point, and nothing is built before the values are
// checked.
TEST(SweepFile, EveryModeRefusesBadValuesAndPointsBeforeBuildingAnything) {
    const TemporaryDirectory dir;
    const auto bad = testing::write_sweep(
        dir.path(), "[[parameter]]\npath = \"classes\"\nstart = 900\nstop = 1001\ncount = 102\n",
        "bad.toml");
    const auto good = testing::write_sweep(
        dir.path(), "[[parameter]]\npath = \"classes\"\nvalues = [2, 3]\n", "good.toml");
    const std::string out = (dir.path() / "out").string();
    const struct {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{bad.string(), "--count"}, "the value 900 is out of range"},
        {{bad.string(), "--point", "3", "--output", out}, "the value 900 is out of range"},
        {{bad.string(), "--merge", "--output", out}, "the value 900 is out of range"},
        {{good.string(), "--point", "2", "--output", out}, "--point 2 is not a point of"},
        {{dir.path().string(), "--count"}, ": is a folder, not a file"},
        {{"/dev/zero", "--count"}, "/dev/zero: is a device, not a file"},
    };
    for (const auto& c : cases) {
        const auto began = std::chrono::steady_clock::now();
        const testing::ToolRun run = testing::run_sweep_tool(c.arguments);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_LT(seconds, 2.0) << c.message;
    }
    EXPECT_FALSE(std::filesystem::exists(out));
    const testing::ToolRun count = testing::run_sweep_tool({good.string(), "--count"});
    EXPECT_EQ(count.status, 0) << count.err;
    EXPECT_EQ(count.out, "2\n");
}

// A base economy without `name` is named after its file, as a single solve
// of it is (coupletax-optimum --model), in every point's name; a file name
// that cannot be an economy's name is refused as the single solve refuses
// it.
TEST(SweepFile, ABaseWithoutNameIsNamedAsASingleSolveNamesIt) {
    const TemporaryDirectory dir;
    std::string unnamed = testing::SMALL_ECONOMY;
    unnamed.erase(0, unnamed.find('\n') + 1);
    testing::write_bytes(dir.path() / "plain.toml", unnamed);
    testing::write_bytes(dir.path() / "a,b.toml", unnamed);
    const std::string parameter = "[[parameter]]\npath = \"planner.aversion\"\nvalues = [1]\n";
    testing::write_bytes(dir.path() / "plain.sweep.toml", "economy = \"plain.toml\"\n" + parameter);
    testing::write_bytes(dir.path() / "comma.sweep.toml", "economy = \"a,b.toml\"\n" + parameter);
    const SweepRead plain = read_sweep_file(dir.path() / "plain.sweep.toml");
    ASSERT_TRUE(plain.sweep) << plain.error;
    const PointEconomy point = read_point_economy(point_economy_text(*plain.sweep, 0), "p.toml");
    ASSERT_TRUE(point.ok) << point.error;
    EXPECT_EQ(point.name, "plain (planner.aversion = 1)");
    EXPECT_EQ(read_economy_file(dir.path() / "plain.toml").economy.name, "plain");
    const SweepRead comma = read_sweep_file(dir.path() / "comma.sweep.toml");
    EXPECT_FALSE(comma.sweep);
    EXPECT_NE(comma.error.find("a,b.toml:0: name: missing, and the file's name \"a,b\""),
              std::string::npos)
        << comma.error;
}

}  // namespace
}  // namespace coupletax
