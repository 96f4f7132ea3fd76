// A regime's allocation in the report: what coupletax-regime --output
// writes is read by coupletax-report --model like the optimum's, verified,
// and its exports say what the regime's schedule says.  Each type's tax in
// the report's CSV is the statutory schedule's at the type's incomes less
// the balancing transfer, each spouse's wedge strictly inside a bracket is
// that bracket's rate (at a kink, between the two rates), the JSON's
// welfare is the regime's, and every figure of the page is written.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "drawing/figure_pdf.hpp"
#include "economy_file/economy_file.hpp"
#include "regime/cli.hpp"
#include "regime/evaluate.hpp"
#include "regime/regime_file.hpp"
#include "report/report.hpp"
#include "test_support.hpp"

namespace coupletax {
namespace {

using testing::read_bytes;
using testing::TemporaryDirectory;

struct Ran {
    int status;
    std::string out;
    std::string err;
};

Ran regime_tool(const std::vector<std::string>& arguments) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = run_regime(arguments, out, err);
    return {status, out.str(), err.str()};
}

Ran report_tool(const std::vector<std::string>& arguments) {
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    const int status = run_report(arguments, in, out, err);
    return {status, out.str(), err.str()};
}

// The rows of a CSV as maps from the header's names to the fields.
std::vector<std::map<std::string, std::string>> csv_rows(const std::string& bytes) {
    const auto fields = [](const std::string& line) {
        std::vector<std::string> out;
        std::stringstream in(line);
        for (std::string field; std::getline(in, field, ',');) out.push_back(field);
        if (!line.empty() && line.back() == ',') out.emplace_back();
        return out;
    };
    std::stringstream lines(bytes);
    std::string line;
    std::getline(lines, line);
    const std::vector<std::string> header = fields(line);
    std::vector<std::map<std::string, std::string>> rows;
    while (std::getline(lines, line)) {
        const std::vector<std::string> values = fields(line);
        EXPECT_EQ(values.size(), header.size()) << line;
        std::map<std::string, std::string> row;
        for (std::size_t k = 0; k < header.size() && k < values.size(); ++k) {
            row[header[k]] = values[k];
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// The number after "key": in a JSON text (the first occurrence).
double json_number(const std::string& json, const std::string& key) {
    const std::size_t at = json.find("\"" + key + "\": ");
    EXPECT_NE(at, std::string::npos) << key;
    return at == std::string::npos ? std::nan("") : std::stod(json.substr(at + key.size() + 4));
}

// A spouse's wedge against the schedule: the bracket's rate inside it,
// between the rates on either side at a threshold.  Returns whether the
// income is at a kink.
bool expect_statutory_wedge(const Brackets& brackets, double income, double wedge) {
    for (const double z : brackets.thresholds) {
        if (std::fabs(income - z) < 1e-9) {
            const double below = marginal_rate(brackets, z - 1e-6);
            const double above = marginal_rate(brackets, z + 1e-6);
            EXPECT_GE(wedge, below - 1e-9) << "at the kink " << z;
            EXPECT_LE(wedge, above + 1e-9) << "at the kink " << z;
            return true;
        }
    }
    EXPECT_NEAR(wedge, marginal_rate(brackets, income), 1e-9) << "income " << income;
    return false;
}

TEST(RegimeInTheReport, AnAllocationOfEachBaseIsVerifiedAndItsExportsFollowTheSchedule) {
    const std::filesystem::path models(COUPLETAX_MODELS);
    const std::string economy_path = (models / "builtin.toml").string();
    const EconomyFile economy = read_economy_file(economy_path);
    ASSERT_TRUE(economy.ok) << economy.error;
    // An allowance and four rates on each spouse's income (many spouses
    // stay at the allowance or a threshold: kinks), with the figures; two
    // brackets on the couple's sum; the sum halved.
    struct Case {
        const char* name;
        bool kinks;
        bool figures;
    };
    for (const auto& [name, kinks, with_figures] :
         {Case{"actual_style.toml", true, true}, Case{"joint.toml", false, false},
          Case{"splitting.toml", false, false}}) {
        SCOPED_TRACE(name);
        const TemporaryDirectory dir;
        const std::filesystem::path regime_path = models / "regimes" / name;
        const std::string allocation = (dir.path() / "regime.csv").string();
        const Ran regime =
            regime_tool({"--model", economy_path, "--output", allocation, regime_path.string()});
        ASSERT_EQ(regime.status, 0) << regime.err;

        const std::filesystem::path csv = dir.path() / "types.csv";
        const std::filesystem::path json = dir.path() / "summary.json";
        const std::filesystem::path figures = dir.path() / "figures";
        std::vector<std::string> arguments{
            "--model",     economy_path, allocation,
            "--csv",       csv.string(), "--json",
            json.string(), "--html",     (dir.path() / "page.html").string()};
        if (with_figures) arguments.insert(arguments.end(), {"--figures", figures.string()});
        const Ran report = report_tool(arguments);
        ASSERT_EQ(report.status, REPORT_VERIFIED) << report.err << report.out;
        EXPECT_NE(report.out.find("\nverification: passed ("), std::string::npos) << report.out;

        // The schedule as the regime tool applies it, with its transfer.
        const RegimeFile file = read_regime_file(regime_path);
        ASSERT_TRUE(file.ok) << file.error;
        const RegimeEvaluation evaluated =
            evaluate_regime(economy.economy, file.regime.schedule, file.regime.balance);
        const TaxSchedule& s = evaluated.schedule;
        const Brackets joint = joint_brackets(s);

        const std::vector<std::map<std::string, std::string>> rows = csv_rows(read_bytes(csv));
        ASSERT_EQ(rows.size(), 100u);
        int inside = 0;
        int at_kink = 0;
        for (const std::map<std::string, std::string>& row : rows) {
            SCOPED_TRACE(row.at("husband_class") + "," + row.at("wife_class"));
            const double y1 = std::stod(row.at("husband_income"));
            const double y2 = std::stod(row.at("wife_income"));
            EXPECT_NEAR(std::stod(row.at("tax")), schedule_tax(s, y1, y2) - s.transfer, 1e-12);
            for (const bool wife : {false, true}) {
                const std::string& wedge = row.at(wife ? "wife_wedge" : "husband_wedge");
                if (wedge.empty()) continue;  // this spouse does not work
                const bool kink = s.base == TaxBase::individual
                                      ? expect_statutory_wedge(wife ? s.wife : s.husband,
                                                               wife ? y2 : y1, std::stod(wedge))
                                      : expect_statutory_wedge(joint, y1 + y2, std::stod(wedge));
                ++(kink ? at_kink : inside);
            }
        }
        // The check covers brackets and, where the schedule puts spouses
        // there, kinks.
        EXPECT_GT(inside, 20);
        if (kinks) {
            EXPECT_GT(at_kink, 20);
        }

        const std::string exported = read_bytes(json);
        EXPECT_NE(exported.find("\"name\": \"builtin\""), std::string::npos);
        EXPECT_NE(exported.find("\"verified\": true"), std::string::npos);
        EXPECT_NEAR(json_number(exported, "welfare"), evaluated.welfare, 1e-9);
        // Met with equality where a transfer can do it; where couples jump
        // between bundles (joint filing here) only with a surplus.
        EXPECT_NEAR(json_number(exported, "budget_surplus"), evaluated.surplus, 1e-9);
        EXPECT_GE(evaluated.surplus, -1e-9);

        if (!with_figures) continue;
        std::size_t written = 0;
        for (const char* figure :
             {"result-isotax", "result-wife-cross-plot", "result-husband-cross-plot",
              "result-average-rate", "utility-gain", "result-binding"}) {
            SCOPED_TRACE(figure);
            const std::filesystem::path svg = figures / (std::string(figure) + ".svg");
            EXPECT_NE(read_bytes(svg).find("</svg>"), std::string::npos);
            const std::filesystem::path pdf = figures / (std::string(figure) + ".pdf");
            EXPECT_EQ(std::filesystem::exists(pdf), figure_pdf_available());
        }
        for (const auto& entry : std::filesystem::directory_iterator(figures)) {
            written += entry.path().extension() == ".svg" ? 1 : 0;
        }
        EXPECT_NE(report.out.find("Wrote " + std::to_string(written) + " figures to "),
                  std::string::npos)
            << report.out;
    }
}

}  // namespace
}  // namespace coupletax
