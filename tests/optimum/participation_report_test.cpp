// The report on the optimum's CSV of an economy with a participation
// margin: it verifies the file again from its bundles and prints the
// optimum's own shares and rates; a file whose bundles were changed fails
// its verification, naming the condition or the budget; a file that is not
// such a CSV of the economy is one line and status 2, with nothing written.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "test_support.hpp"
#include "tool_support.hpp"

namespace coupletax {
namespace {

using testing::TemporaryDirectory;

// Three classes of each spouse with unequal masses and a revenue to raise,
// so that the budget's requirement is not zero.
constexpr const char* ECONOMY = R"(name = "small participation"
[wages.husband]
classes = [0.5, 1.0, 1.5]
[wages.wife]
classes = [0.3, 0.6, 0.9]
[population]
rule = "table"
mass = [[1.0, 1.25, 1.5], [1.25, 1.5, 1.0], [1.5, 1.0, 1.25]]
[budget]
revenue = 0.05
[participation]
wife_cost_law = "logistic"
wife_cost_mean = 0.1
wife_cost_scale = 0.3
)";

struct Report {
    int status;
    std::string out;
    std::string err;
};

Report report(const std::string& arguments, const TemporaryDirectory& dir) {
    const std::filesystem::path out = dir.path() / "report.out";
    const std::filesystem::path err = dir.path() / "report.err";
    const std::string command = "'" COUPLETAX_REPORT_EXECUTABLE "' " + arguments + " > '" +
                                out.string() + "' 2> '" + err.string() + "'";
    const int status = std::system(command.c_str());
    Report r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, testing::read_bytes(out),
             testing::read_bytes(err)};
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return r;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    return fields;
}

// The lines of a summary from "wives work in" to its end.
std::string shares_part(const std::string& summary) {
    const std::size_t from = summary.find("wives work in ");
    const std::size_t to = summary.find("written: ");
    return from == std::string::npos ? "" : summary.substr(from, to - from);
}

// The CSV with `column` of every row of a type that `which` selects moved
// by `delta` (printed with 17 digits, as the optimum writes).
std::string edited(const std::string& csv, const std::function<bool(int, int)>& which,
                   std::size_t column, double delta) {
    std::string result;
    std::size_t row = 0;
    for (const std::string& line : lines_of(csv)) {
        std::vector<std::string> f = fields_of(line);
        if (row++ >= 2 && f.size() > column && which(std::stoi(f[0]), std::stoi(f[1]))) {
            char text[40];
            std::snprintf(text, sizeof text, "%.17g", std::stod(f[column]) + delta);
            f[column] = text;
            std::string joined;
            for (std::size_t k = 0; k < f.size(); ++k) joined += (k == 0 ? "" : ",") + f[k];
            result += joined + '\n';
        } else {
            result += line + '\n';
        }
    }
    return result;
}

constexpr std::size_t WORKING_CONSUMPTION = 6;
constexpr std::size_t IDLE_CONSUMPTION = 9;

class ParticipationReport : public ::testing::Test {
protected:
    void SetUp() override {
        testing::write_bytes(model, ECONOMY);
        const testing::ToolRun r = testing::run_tool({"--model", model, "--output", optimum});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        summary = r.out;
        csv = testing::read_bytes(optimum);
    }
    TemporaryDirectory dir;
    const std::string model = (dir.path() / "small.toml").string();
    const std::string optimum = (dir.path() / "optimum.csv").string();
    std::string summary;
    std::string csv;
};

// The optimum's file verifies, and the report's shares, rates and wedges
// per husband class are the optimum's summary's, line for line; its export
// has each type's share exactly as the optimum wrote it.
TEST_F(ParticipationReport, VerifiesTheOptimumAndPrintsItsOwnShares) {
    const std::string exported = (dir.path() / "figures.csv").string();
    const std::string json = (dir.path() / "figures.json").string();
    const Report r = report(
        "--model '" + model + "' '" + optimum + "' --csv '" + exported + "' --json '" + json + "'",
        dir);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("verification: passed"), std::string::npos) << r.out;
    const std::string shares = shares_part(summary);
    ASSERT_NE(shares.find("by husband class"), std::string::npos) << summary;
    EXPECT_NE(r.out.find(shares), std::string::npos) << summary << r.out;

    const std::vector<std::string> written = lines_of(csv);
    const std::vector<std::string> figures = lines_of(testing::read_bytes(exported));
    ASSERT_EQ(written.size(), 2u + 9u);
    ASSERT_EQ(figures.size(), 1u + 9u);
    EXPECT_EQ(fields_of(figures[0])[5], "working_share");
    for (std::size_t t = 0; t < 9; ++t) {
        const std::vector<std::string> w = fields_of(written[2 + t]);
        const std::vector<std::string> f = fields_of(figures[1 + t]);
        EXPECT_EQ(std::stod(f[5]), std::stod(w[5])) << t;   // the working share
        EXPECT_EQ(std::stod(f[9]), std::stod(w[12])) << t;  // the benchmark's
    }
    const std::string j = testing::read_bytes(json);
    EXPECT_NE(j.find("\"verified\": true"), std::string::npos) << j;
    EXPECT_NE(j.find("\"required_revenue\": 0.5625"), std::string::npos) << j;

    // The page's figures: the shares and the participation tax over the
    // types, the class means against the husband's wage; no comparison.
    const std::string figures_dir = (dir.path() / "figures").string();
    const Report page = report("--model '" + model + "' '" + optimum + "' --html '" + json +
                                   ".html' --figures '" + figures_dir + "'",
                               dir);
    ASSERT_EQ(page.status, 0) << page.err;
    EXPECT_NE(page.out.find("Wrote 3 figures"), std::string::npos) << page.out;
    for (const char* figure :
         {"participation-share", "participation-tax", "participation-tax-plot"}) {
        EXPECT_TRUE(std::filesystem::exists(figures_dir + "/" + figure + ".svg")) << figure;
    }
}

// The welfare and the benchmark's of a summary, "welfare: W (linear
// benchmark B, ...".
std::pair<double, double> welfare_of(const std::string& summary) {
    const std::size_t at = summary.find("\nwelfare: ");
    const std::size_t benchmark = summary.find("(linear benchmark ", at);
    if (at == std::string::npos || benchmark == std::string::npos) return {NAN, NAN};
    return {std::stod(summary.substr(at + 10)), std::stod(summary.substr(benchmark + 18))};
}

// Against another allocation of the economy (here the optimum with every
// consumption lowered by 0.001), the summary and the export give OTHER's
// verdict and the share of its gain over the benchmark that the first
// reaches: the ratio of the two files' own gains, each read from its own
// summary.  Against itself the share is 100 %.
TEST_F(ParticipationReport, ComparedWithAnotherAllocationGivesTheShareOfItsGain) {
    const auto all = [](int, int) { return true; };
    const std::string lowered = (dir.path() / "lowered.csv").string();
    testing::write_bytes(lowered, edited(edited(csv, all, WORKING_CONSUMPTION, -1e-3), all,
                                         IDLE_CONSUMPTION, -1e-3));
    const Report first = report("--model '" + model + "' '" + optimum + "'", dir);
    const Report second = report("--model '" + model + "' '" + lowered + "'", dir);
    const auto [w1, b1] = welfare_of(first.out);
    const auto [w2, b2] = welfare_of(second.out);
    ASSERT_EQ(b1, b2) << first.out << second.out;
    ASSERT_LT(w2, w1);
    const double share = (w1 - b1) / (w2 - b2);

    const std::string json = (dir.path() / "compared.json").string();
    const std::string page = (dir.path() / "compared.html").string();
    const Report compared = report("--model '" + model + "' '" + optimum + "' --compare '" +
                                       lowered + "' --json '" + json + "' --html '" + page + "'",
                                   dir);
    ASSERT_EQ(compared.status, 0) << compared.out << compared.err;
    char percent[32];
    std::snprintf(percent, sizeof percent, "%.1f %%", 100.0 * share);
    EXPECT_NE(compared.out.find("\ncompared with: " + lowered + ", verification "),
              std::string::npos)
        << compared.out;
    EXPECT_NE(compared.out.find(" reaches " + std::string(percent) + " of the other file's gain"),
              std::string::npos)
        << percent << '\n'
        << compared.out;
    const std::string exported = testing::read_bytes(json);
    const std::size_t at = exported.find("\"gain_share\": ");
    ASSERT_NE(at, std::string::npos) << exported;
    EXPECT_NEAR(std::stod(exported.substr(at + 14)), share, 1e-9);
    EXPECT_NE(testing::read_bytes(page).find("<li id=\"gain-share\">"), std::string::npos);

    const Report itself =
        report("--model '" + model + "' '" + optimum + "' --compare '" + optimum + "'", dir);
    ASSERT_EQ(itself.status, 0) << itself.err;
    EXPECT_NE(itself.out.find(" reaches 100.0 % of the other file's gain"), std::string::npos)
        << itself.out;
}

// Bundles moved off the optimum fail the verification (status 1), each
// for what it breaks: more consumption everywhere for the budget, much
// more for one type's working or one husband class's non-working bundle
// for the conditions of its neighbours in that group.
TEST_F(ParticipationReport, ChangedBundlesFailVerification) {
    const auto all = [](int, int) { return true; };
    struct Case {
        const char* what;
        std::function<bool(int, int)> which;
        std::size_t column;
        double delta;
        const char* expected;
    };
    const Case cases[] = {
        {"consumption raised slightly", all, WORKING_CONSUMPTION, 1e-6, "short of the requirement"},
        {"one working bundle", [](int i, int j) { return i == 2 && j == 2; }, WORKING_CONSUMPTION,
         0.2, "\n  working: "},
        {"one class's non-working bundle", [](int i, int) { return i == 1; }, IDLE_CONSUMPTION, 0.3,
         "\n  non-working: "},
    };
    for (const Case& c : cases) {
        const std::string file = (dir.path() / "changed.csv").string();
        testing::write_bytes(file, edited(csv, c.which, c.column, c.delta));
        const Report r = report("--model '" + model + "' '" + file + "'", dir);
        EXPECT_EQ(r.status, 1) << c.what << '\n' << r.out << r.err;
        EXPECT_NE(r.out.find("verification: FAILED"), std::string::npos) << c.what << r.out;
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << c.what << '\n' << r.out;
    }
}

// A file that is not the optimum's CSV of this economy: one line naming the
// file and its line, status 2, no export written.
TEST_F(ParticipationReport, BadFileIsOneLineAndStatusTwo) {
    const std::vector<std::string> rows = lines_of(csv);
    const auto joined = [](const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& l : lines) text += l + '\n';
        return text;
    };
    const auto with_line = [&](std::size_t k, const std::string& line) {
        std::vector<std::string> l = rows;
        l[k] = line;
        return joined(l);
    };
    std::string other_hash = rows[0];
    other_hash.replace(other_hash.find(" hash ") + 6, 4, "0000");
    std::string other_mean = rows[0];
    other_mean.replace(other_mean.find(" mean ") + 6, 1, "7");
    std::vector<std::string> short_rows = rows;
    short_rows.pop_back();
    struct Case {
        std::string bytes;
        std::string expected;
    };
    const Case cases[] = {
        {"", ":0: empty"},
        {with_line(0, "economy,small participation,0123456789abcdef"), ":1: the first line must"},
        {with_line(0, other_hash), ":1: an allocation of economy \"small participation\" ("},
        {with_line(0, other_mean), ":1: the wife's cost of working is not the economy's"},
        {with_line(1, rows[1].substr(0, rows[1].rfind(','))), ":2: not the header"},
        {joined(short_rows), ":10: ends before type (3,3)"},
        {joined(rows) + rows[2] + '\n', ":12: more rows than the economy has types"},
        {edited(
             csv, [](int i, int j) { return i == 1 && j == 2; }, IDLE_CONSUMPTION, 1e-3),
         ":4: the non-working bundle of type (1,2) is not its husband class's"},
        {with_line(3, "1,2,x" + rows[3].substr(rows[3].find(',', 4))), ":4: not a number"},
        {edited(
             csv, [](int i, int j) { return i == 2 && j == 1; }, 4, 0.5),
         ":6: the mass of type (2,1) is not the economy's"},
    };
    const std::string file = (dir.path() / "bad.csv").string();
    const std::string exported = (dir.path() / "figures.csv").string();
    for (const Case& c : cases) {
        testing::write_bytes(file, c.bytes);
        const Report r =
            report("--model '" + model + "' '" + file + "' --csv '" + exported + "'", dir);
        EXPECT_EQ(r.status, 2) << c.expected << '\n' << r.out << r.err;
        EXPECT_EQ(r.err.rfind("coupletax-report: " + file + c.expected, 0), 0u)
            << c.expected << '\n'
            << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(std::filesystem::exists(exported)) << c.expected;
    }
}

}  // namespace
}  // namespace coupletax
