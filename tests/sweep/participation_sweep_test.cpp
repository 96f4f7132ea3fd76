// A sweep over the wife's cost of working: each point is solved as a
// single run of coupletax-optimum on its economy solves it (the same CSV to
// the byte), and its row carries the share of wives who work and the
// participation tax of the poorest and richest husbands' wives as that CSV
// gives them.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

#include <nlohmann/json.hpp>

#include "sweep/sweep_folder.hpp"
#include "sweep_support.hpp"

namespace coupletax {
namespace {

using testing::TemporaryDirectory;

TEST(ParticipationSweep, PointsAreSingleSolvesAndRowsCarryTheShares) {
    const TemporaryDirectory dir;
    testing::write_bytes(dir.path() / "economy.toml",
                         std::string(testing::SMALL_ECONOMY) +
                             "[participation]\nwife_cost_mean = 0.1\nwife_cost_scale = 0.2\n");
    const std::filesystem::path sweep = dir.path() / "sweep.toml";
    testing::write_bytes(sweep,
                         "economy = \"economy.toml\"\n[[parameter]]\n"
                         "path = \"participation.wife_cost_scale\"\nvalues = [0.1, 0.3]\n");
    const std::filesystem::path out = dir.path() / "out";
    const testing::ToolRun run =
        testing::run_sweep_tool({sweep.string(), "--output", out.string()});
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    const nlohmann::ordered_json rows =
        nlohmann::ordered_json::parse(testing::read_bytes(out / "sweep.json"));
    ASSERT_EQ(rows.size(), 2U);
    for (std::size_t p = 0; p < 2; ++p) {
        const nlohmann::ordered_json& row = rows[p];
        EXPECT_EQ(row["status"], "solved") << row.dump();
        const std::string single = (dir.path() / "single.csv").string();
        ASSERT_EQ(std::system(("'" COUPLETAX_OPTIMUM_EXECUTABLE "' --model '" +
                               point_path(out, p, PointFile::economy).string() + "' --output '" +
                               single + "' > /dev/null")
                                  .c_str()),
                  0);
        const std::string csv = testing::read_bytes(single);
        EXPECT_EQ(testing::read_bytes(point_path(out, p, PointFile::allocation)), csv);
        // The share of wives who work from the CSV's rows (uniform masses):
        // the working_share column's mean.
        std::istringstream lines(csv);
        std::string line;
        std::getline(lines, line);
        std::getline(lines, line);
        double shares = 0.0;
        int types = 0;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string field;
            for (int k = 0; k < 6; ++k) std::getline(fields, field, ',');
            shares += std::stod(field);
            ++types;
        }
        ASSERT_EQ(types, 9);
        EXPECT_NEAR(row["wife_participation"].get<double>(), shares / types, 1e-12);
        EXPECT_NEAR(row["participation_tax_fall"].get<double>(),
                    row["participation_tax_poorest"].get<double>() -
                        row["participation_tax_richest"].get<double>(),
                    1e-15);
    }
    // A wider law: fewer wives at the margin, so the shares differ.
    EXPECT_NE(rows[0]["wife_participation"], rows[1]["wife_participation"]);
    const std::string table = testing::read_bytes(out / "sweep.csv");
    EXPECT_NE(table.find("participation_tax_poorest"), std::string::npos);
}

}  // namespace
}  // namespace coupletax
