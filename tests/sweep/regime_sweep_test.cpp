// A sweep that names a tax regime: each row's regime columns are what
// coupletax-regime gives on that point's economy, the share is measured
// against the row's own benchmark and optimum, and a changed regime file
// is another sweep.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include <nlohmann/json.hpp>

#include "economy_file/economy_file.hpp"
#include "model/linear_benchmark.hpp"
#include "regime/cli.hpp"
#include "regime/comparison.hpp"
#include "regime/evaluate.hpp"
#include "regime/optimise.hpp"
#include "regime/regime_file.hpp"
#include "sweep/sweep_folder.hpp"
#include "sweep_support.hpp"

namespace coupletax {
namespace {

using testing::TemporaryDirectory;
using Json = nlohmann::ordered_json;

// Joint filing with two brackets, the transfer meeting the budget.
constexpr const char* JOINT =
    "name = \"joint, two brackets\"\n"
    "base = \"joint\"\n"
    "thresholds = [0.635]\n"
    "rates = [0.35, 0.13]\n";

const std::string REGIME_SWEEP =
    "regime = \"joint.toml\"\n"
    "[[parameter]]\npath = \"population.correlation\"\nvalues = [-0.4, 0.0, 0.5]\n";

// The number after `label` in a summary.
double summary_number(const std::string& summary, const std::string& label) {
    const std::size_t at = summary.find(label);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no \"" << label << "\" in\n" << summary;
        return std::nan("");
    }
    return std::stod(summary.substr(at + label.size()));
}

TEST(RegimeSweep, EachRowHasTheRegimeToolsFiguresOnThePointsEconomy) {
    const TemporaryDirectory dir;
    testing::write_bytes(dir.path() / "joint.toml", JOINT);
    const auto sweep = testing::write_sweep(dir.path(), REGIME_SWEEP);
    const std::filesystem::path out = dir.path() / "out";
    const testing::ToolRun run =
        testing::run_sweep_tool({sweep.string(), "--output", out.string(), "--cold"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Json rows = Json::parse(testing::read_bytes(out / "sweep.json"));
    ASSERT_EQ(rows.size(), 3U);
    const std::string csv = testing::read_bytes(out / "sweep.csv");
    const std::string header = csv.substr(0, csv.find('\n'));
    EXPECT_NE(header.find(",regime_welfare,regime_consumption_equivalent,regime_share,"),
              std::string::npos)
        << header;
    EXPECT_NE(header.find(",regime_rate_1,regime_rate_2,regime_threshold_1"), std::string::npos)
        << header;

    EXPECT_NE(testing::read_bytes(out / "sweep.html").find("id=\"regime-share\""),
              std::string::npos);

    const RegimeFile regime = read_regime_file(dir.path() / "joint.toml");
    ASSERT_TRUE(regime.ok) << regime.error;
    for (std::size_t p = 0; p < rows.size(); ++p) {
        SCOPED_TRACE("point " + std::to_string(p));
        const Json& row = rows[p];
        ASSERT_EQ(row["status"], "solved");
        const std::filesystem::path economy_path = point_path(out, p, PointFile::economy);

        // The tool on the point's own economy file, as its summary prints.
        std::ostringstream said;
        std::ostringstream complaints;
        ASSERT_EQ(
            run_regime({"--model", economy_path.string(), (dir.path() / "joint.toml").string()},
                       said, complaints),
            0)
            << complaints.str();
        const std::string summary = said.str();
        const double welfare = row["regime_welfare"].get<double>();
        EXPECT_NEAR(welfare, summary_number(summary, "\nwelfare: "), 5e-7);
        EXPECT_NEAR(100.0 * row["regime_consumption_equivalent"].get<double>(),
                    summary_number(summary, "(consumption equivalent "), 5e-4);
        EXPECT_NEAR(100.0 * row["regime_gaining"].get<double>(),
                    summary_number(summary, "couples gaining / losing against it: "), 0.05);
        EXPECT_EQ(row["regime_verified"], true);

        // To the bit, from the economy the point's file holds.
        const EconomyFile economy = read_economy_file(economy_path);
        ASSERT_TRUE(economy.ok) << economy.error;
        const RegimeEvaluation e =
            evaluate_regime(economy.economy, regime.regime.schedule, regime.regime.balance);
        EXPECT_EQ(welfare, e.welfare);
        EXPECT_EQ(row["regime_transfer"].get<double>(), e.schedule.transfer);
        EXPECT_EQ(row["regime_consumption_equivalent"].get<double>(),
                  consumption_equivalent(linear_benchmark(economy.economy).allocation, welfare));
        EXPECT_EQ(row["regime_rate_1"], 0.35);
        EXPECT_EQ(row["regime_rate_2"], 0.13);
        EXPECT_EQ(row["regime_threshold_1"], 0.635);

        // The share of the gain the optimum makes over the same benchmark;
        // no schedule beats the unrestricted optimum.
        const double benchmark = row["benchmark_welfare"].get<double>();
        const double optimum = row["optimum_welfare"].get<double>();
        const double share = row["regime_share"].get<double>();
        EXPECT_NEAR(share, (welfare - benchmark) / (optimum - benchmark), 1e-12);
        EXPECT_LT(share, 1.0 + 1e-6);
        EXPECT_LT(welfare, optimum + 1e-7);
    }
}

// With optimise_regime, each point's regime is what the optimiser finds on
// the point's economy with its own settings (on six threads; the sweep's
// on one), to the bit, and within what the unrestricted optimum reaches.
TEST(RegimeSweep, OptimisedAtEachPointAsTheToolOptimisesIt) {
    const TemporaryDirectory dir;
    testing::write_bytes(dir.path() / "joint.toml", JOINT);
    const auto sweep =
        testing::write_sweep(dir.path(),
                             "regime = \"joint.toml\"\noptimise_regime = true\n[[parameter]]\n"
                             "path = \"population.correlation\"\nvalues = [-0.4, 0.5]\n");
    const std::filesystem::path out = dir.path() / "out";
    const testing::ToolRun run =
        testing::run_sweep_tool({sweep.string(), "--output", out.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const Json rows = Json::parse(testing::read_bytes(out / "sweep.json"));
    ASSERT_EQ(rows.size(), 2U);
    const RegimeFile regime = read_regime_file(dir.path() / "joint.toml");
    ASSERT_TRUE(regime.ok) << regime.error;
    for (std::size_t p = 0; p < rows.size(); ++p) {
        SCOPED_TRACE("point " + std::to_string(p));
        const Json& row = rows[p];
        const EconomyFile economy = read_economy_file(point_path(out, p, PointFile::economy));
        ASSERT_TRUE(economy.ok) << economy.error;
        const RegimeEvaluation best = optimise_regime(economy.economy, regime.regime).best;
        EXPECT_EQ(row["regime_welfare"].get<double>(), best.welfare);
        EXPECT_EQ(row["regime_rate_1"].get<double>(), best.schedule.husband.rates[0]);
        EXPECT_EQ(row["regime_threshold_1"].get<double>(), best.schedule.husband.thresholds[0]);
        EXPECT_EQ(row["regime_transfer"].get<double>(), best.schedule.transfer);
        EXPECT_EQ(row["regime_verified"], true);
        // At least as good as the schedule as written, short of the optimum.
        EXPECT_GE(best.welfare,
                  evaluate_regime(economy.economy, regime.regime.schedule, true).welfare);
        EXPECT_LT(row["regime_share"].get<double>(), 1.0 + 1e-6);
    }
}

// The folder records the regime file's hash: the same sweep file with a
// changed regime is refused on the old folder, and a sweep without a
// regime keeps the record (and the columns) it had.
TEST(RegimeSweep, AChangedRegimeIsAnotherSweep) {
    const TemporaryDirectory dir;
    testing::write_bytes(dir.path() / "joint.toml", JOINT);
    const auto sweep = testing::write_sweep(
        dir.path(), "regime = \"joint.toml\"\n[[parameter]]\npath = \"classes\"\nvalues = [2]\n");
    const std::filesystem::path out = dir.path() / "out";
    ASSERT_EQ(testing::run_sweep_tool({sweep.string(), "--output", out.string()}).status, 0);
    EXPECT_NE(testing::read_bytes(out / "sweep.id").find("regime_file_hash = "), std::string::npos);
    const auto before = testing::snapshot(out);
    testing::write_bytes(dir.path() / "joint.toml",
                         "base = \"joint\"\nthresholds = [0.635]\nrates = [0.35, 0.2]\n");
    const testing::ToolRun changed =
        testing::run_sweep_tool({sweep.string(), "--output", out.string()});
    EXPECT_EQ(changed.status, 2);
    EXPECT_NE(changed.err.find("this sweep file with another regime file"), std::string::npos)
        << changed.err;
    EXPECT_EQ(testing::snapshot(out), before);

    const auto plain = testing::write_sweep(
        dir.path(), "[[parameter]]\npath = \"classes\"\nvalues = [2]\n", "plain.toml");
    const std::filesystem::path plain_out = dir.path() / "plain";
    ASSERT_EQ(testing::run_sweep_tool({plain.string(), "--output", plain_out.string()}).status, 0);
    EXPECT_EQ(testing::read_bytes(plain_out / "sweep.id").find("regime"), std::string::npos);
    EXPECT_EQ(testing::read_bytes(plain_out / "sweep.csv").find("regime"), std::string::npos);
    EXPECT_EQ(testing::read_bytes(plain_out / "sweep.html").find("regime"), std::string::npos);
}

}  // namespace
}  // namespace coupletax
