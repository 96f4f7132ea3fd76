// The report with --model: every option of the built-in report (--compare,
// --html, --csv, --json, "-" for standard input) on an economy file's
// allocation, and the built-in economy read from its economy file giving
// the built-in report's figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/allocation_csv.hpp"
#include "economy_file/economy_file.hpp"
#include "report/report_fixtures.hpp"
#include "result_file/result_parser.hpp"

namespace coupletax::testing {
namespace {

const std::filesystem::path DATA(COUPLETAX_TEST_DATA);
const std::filesystem::path MODELS = std::filesystem::path(COUPLETAX_SOURCE_DIR) / "models";

// The lines of `text` from the second on: an allocation CSV without the
// line that names its economy.
std::string after_first_line(const std::string& text) { return text.substr(text.find('\n') + 1); }

// Each line of a CSV export without its last two fields (the benchmark's
// utility and the gain over it): the allocation's own figures.
std::string own_columns(const std::string& csv) {
    std::string out;
    std::size_t start = 0;
    while (start < csv.size()) {
        const std::size_t end = csv.find('\n', start);
        const std::string line = csv.substr(start, end - start);
        const std::size_t last = line.rfind(',');
        out += line.substr(0, line.rfind(',', last - 1)) + '\n';
        start = end == std::string::npos ? csv.size() : end + 1;
    }
    return out;
}

// The benchmark's utility of each type, the second field from the end.
std::vector<double> benchmark_utilities(const std::string& csv) {
    std::vector<double> utilities;
    std::size_t start = csv.find('\n') + 1;
    while (start < csv.size()) {
        const std::size_t end = csv.find('\n', start);
        const std::string line = csv.substr(start, end - start);
        const std::size_t last = line.rfind(',');
        const std::size_t before = line.rfind(',', last - 1);
        utilities.push_back(std::stod(line.substr(before + 1, last - before - 1)));
        start = end == std::string::npos ? csv.size() : end + 1;
    }
    return utilities;
}

// Writes the program's result file as an allocation CSV of
// models/builtin.toml to `csv`; false where the economy or the result file
// cannot be read.
bool write_builtin_csv(const std::filesystem::path& csv) {
    const EconomyFile economy = read_economy_file((MODELS / "builtin.toml").string());
    EXPECT_TRUE(economy.ok) << economy.error;
    const ParsedResult parsed = parse_result_text(read_bytes(DATA / "result_file.txt"));
    EXPECT_TRUE(parsed.ok);
    if (!economy.ok || !parsed.ok) return false;
    TypeGrid grid(economy.economy);
    for (int i = 1; i <= CLASS_COUNT; ++i) {
        for (int j = 1; j <= CLASS_COUNT; ++j)
            grid.bundle(i, j) = bundle_of(parsed.allocation, i, j);
    }
    write_bytes(csv, allocation_csv(grid, nullptr));
    return true;
}

// The program's result file, as an allocation CSV of models/builtin.toml:
// the same six-decimal bundles through the other pipeline must give the
// built-in report's per-type figures to the byte.  The benchmark differs in
// its transfer only (an economy file's benchmark balances its budget
// exactly, the program's to what its secant leaves, 8.8e-7), and its
// utilities with it, by less than 1e-6.
TEST(ModelReport, BuiltinEconomyFileGivesTheBuiltInFigures) {
    const TemporaryDirectory dir;
    const std::filesystem::path csv = dir.path() / "result.csv";
    ASSERT_TRUE(write_builtin_csv(csv));
    const std::filesystem::path out = dir.path() / "out.csv";
    const std::filesystem::path json = dir.path() / "out.json";
    const RunResult r = run({"--model", (MODELS / "builtin.toml").string(), csv.string(), "--csv",
                             out.string(), "--json", json.string()});
    // An economy file's allocation is held to the exact rules of a solver's
    // output, which the program's six decimals miss by their rounding
    // (envy up to 3e-6); the figures of every type are the same all the same.
    ASSERT_EQ(r.status, REPORT_FAILED_VERIFICATION) << r.err << r.out;
    const std::string builtin_csv = read_bytes(DATA / "report" / "result_file.csv");
    EXPECT_EQ(own_columns(read_bytes(out)), own_columns(builtin_csv));
    const std::vector<double> economy_benchmark = benchmark_utilities(read_bytes(out));
    const std::vector<double> builtin_benchmark = benchmark_utilities(builtin_csv);
    ASSERT_EQ(economy_benchmark.size(), 100u);
    ASSERT_EQ(builtin_benchmark.size(), 100u);
    for (std::size_t t = 0; t < 100; ++t) {
        EXPECT_NEAR(economy_benchmark[t], builtin_benchmark[t], 1e-6) << t;
    }
    // The welfare figures of the JSON, too.
    const std::string economy_json = read_bytes(json);
    const std::string builtin_json = read_bytes(DATA / "report" / "result_file.json");
    EXPECT_EQ(count_of(economy_json, "{\"husband_class\": "), 100u);
    for (const char* key : {"\"welfare\": -126.03", "\"benchmark_welfare\": -127.74",
                            "\"consumption_equivalent\": 0.0172"}) {
        EXPECT_NE(economy_json.find(key), std::string::npos) << key;
        EXPECT_NE(builtin_json.find(key), std::string::npos) << key;
    }
}

// The ids of the page's figures, in the page's order.
std::vector<std::string> figure_ids(const std::string& page) {
    std::vector<std::string> ids;
    const std::string open = "<figure";
    for (std::size_t at = page.find(open); at != std::string::npos; at = page.find(open, at + 1)) {
        const std::size_t id = page.find("id=\"", at);
        if (id == std::string::npos || id > page.find('>', at)) continue;
        ids.push_back(page.substr(id + 4, page.find('"', id + 4) - id - 4));
    }
    return ids;
}

// The built-in economy read from its economy file gets the result file's
// page and summary: the same figures in the same order, and the same
// sections and grids in the summary after the economy file's findings.
TEST(ModelReport, TheBuiltInEconomyFromItsFileGetsTheResultFilesPageAndSummary) {
    const TemporaryDirectory dir;
    const std::filesystem::path csv = dir.path() / "result.csv";
    ASSERT_TRUE(write_builtin_csv(csv));
    const std::filesystem::path file_page = dir.path() / "file.html";
    const std::filesystem::path builtin_page = dir.path() / "builtin.html";
    const RunResult from_file = run({"--model", (MODELS / "builtin.toml").string(), csv.string(),
                                     "--html", file_page.string()});
    const RunResult builtin =
        run({(DATA / "result_file.txt").string(), "--html", builtin_page.string()});
    ASSERT_EQ(builtin.status, REPORT_VERIFIED) << builtin.err;
    ASSERT_NE(from_file.status, REPORT_UNUSABLE_INPUT) << from_file.err;
    const std::vector<std::string> ids = figure_ids(read_bytes(builtin_page));
    EXPECT_GT(ids.size(), 25u);
    EXPECT_EQ(figure_ids(read_bytes(file_page)), ids);

    const auto body = [](const std::string& text) {
        return text.substr(std::min(text.find("\nVerification: "), text.size()));
    };
    for (const char* section :
         {"\nVerification: ", "\nThe result against the linear benchmark\n",
          "\nThe structure of the schedule", "\nGrids: one row per husband's class",
          "\nUtility gain over the linear benchmark\n", "\nBinding incentive conditions"}) {
        EXPECT_NE(body(from_file.out).find(section), std::string::npos) << section;
        EXPECT_NE(body(builtin.out).find(section), std::string::npos) << section;
    }
    EXPECT_EQ(count_of(body(from_file.out), "\n  h\\w "), count_of(body(builtin.out), "\n  h\\w "));
    EXPECT_EQ(count_of(body(builtin.out), "\n  h\\w "), 8u) << "seven grids and the binding map";
}

TEST(ModelReport, EveryOptionWorksWithAnEconomyFile) {
    const std::string model = (DATA / "economy_6x12.toml").string();
    const std::string optimum = (DATA / "economy_6x12_optimum.csv").string();
    const std::string bytes = read_bytes(optimum);
    const TemporaryDirectory dir;
    const std::filesystem::path html = dir.path() / "page.html";
    const std::filesystem::path csv = dir.path() / "figures.csv";
    const std::filesystem::path json = dir.path() / "figures.json";
    // The allocation from standard input, compared with itself on disk.
    const RunResult r = run({"--model", model, "-", "--compare", optimum, "--html", html.string(),
                             "--csv", csv.string(), "--json", json.string()},
                            bytes);
    ASSERT_EQ(r.status, REPORT_VERIFIED) << r.err;
    // The figures of every type are the ones the optimum wrote beside its
    // bundles (the same doubles); the benchmark's within the refinement of
    // its transfer since the file was written.
    EXPECT_EQ(own_columns(read_bytes(csv)), own_columns(after_first_line(bytes)));
    const std::vector<double> now = benchmark_utilities(read_bytes(csv));
    const std::vector<double> then = benchmark_utilities(after_first_line(bytes));
    ASSERT_EQ(now.size(), 72u);
    ASSERT_EQ(then.size(), 72u);
    for (std::size_t t = 0; t < 72; ++t) EXPECT_NEAR(now[t], then[t], 1e-6) << t;
    EXPECT_NE(r.out.find("file: standard input"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("reaches 100.0 % of the other file's gain"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("who gains: Against the benchmark 33 types gain, 39 lose"),
              std::string::npos)
        << r.out;
    const std::string exported = read_bytes(json);
    EXPECT_EQ(count_of(exported, "{\"husband_class\": "), 72u);
    for (const char* piece :
         {"\"name\": \"six_by_twelve\"", "\"compare\": {", "\"gain_share\": 1", "\"losers\": 39"}) {
        EXPECT_NE(exported.find(piece), std::string::npos) << piece;
    }
    const std::string page = read_bytes(html);
    for (const char* piece : {"id=\"other-wife-cross-plot\"", "<figure id=\"other-utility-gain\">",
                              "of its gain over the benchmark", "39 lose"}) {
        EXPECT_NE(page.find(piece), std::string::npos) << piece;
    }
}

// The lines of `text`, and the fields of one line split at blanks.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> tokens_of(const std::string& line) {
    std::vector<std::string> tokens;
    std::istringstream in(line);
    for (std::string token; in >> token;) tokens.push_back(token);
    return tokens;
}

// An economy file's summary is the built-in economy's, laid out for its
// shape: the tables against the benchmark and the other file, and grids of
// 6 x 12 types whose twelve columns are written in two blocks so that no
// line of them passes 80 columns.  A cell of the second block is the tax of its
// type worked out here from the bundle in the file.
TEST(ModelReport, AnEconomysSummaryHasTheTablesAndGridsInEightyColumns) {
    const std::string optimum = (DATA / "economy_6x12_optimum.csv").string();
    const RunResult r =
        run({"--model", (DATA / "economy_6x12.toml").string(), optimum, "--compare", optimum});
    ASSERT_EQ(r.status, REPORT_VERIFIED) << r.err;
    const std::vector<std::string> lines = lines_of(r.out);
    // The findings come one to a line, whatever their length, for the
    // scripts that read them; from the verification on, 80 columns.
    const auto body = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("Verification: ", 0) == 0;
    });
    ASSERT_NE(body, lines.end()) << r.out;
    for (auto line = body; line != lines.end(); ++line) {
        EXPECT_LE(columns_of(*line), 80u) << *line;
    }
    for (const char* piece : {"\nThe result and the other file against the linear benchmark\n",
                              "\n  Net taxpayers (of 72)     ", "\n  Pooled pairs (same bundle)  ",
                              "\n  Feasibility           72 of 72 own bundles feasible\n",
                              "\n  Steps of the wife's wedge down each column"}) {
        EXPECT_NE(r.out.find(piece), std::string::npos) << piece;
    }

    // The tax of types (6, 11) and (6, 12) from the file's bundles.
    std::vector<std::string> expected{"6"};
    for (const char* type : {"\n6,11,", "\n6,12,"}) {
        const std::string csv = read_bytes(optimum);
        std::istringstream row(csv.substr(csv.find(type) + 1));
        std::vector<double> fields;
        for (std::string field; fields.size() < 7 && std::getline(row, field, ',');) {
            fields.push_back(std::stod(field));
        }
        char cell[32];
        std::snprintf(cell, sizeof cell, "%.3f", fields[5] + fields[6] - fields[4]);
        expected.emplace_back(cell);
    }
    const auto title = std::find(lines.begin(), lines.end(), "Tax paid, T = y1 + y2 − c");
    ASSERT_NE(title, lines.end()) << r.out;
    const auto first_block = title + 2;  // after the note
    ASSERT_LT(first_block + 14, lines.end());
    EXPECT_EQ(tokens_of(*first_block).size(), 11u) << *first_block;
    const auto second_block = first_block + 7;
    EXPECT_EQ(tokens_of(*second_block), (std::vector<std::string>{"h\\w", "11", "12"}));
    EXPECT_EQ(tokens_of(*(second_block + 6)), expected);
    EXPECT_TRUE((second_block + 7)->empty());

    // The average rate is "—" exactly for the couples in which neither
    // spouse works, whose incomes the solver leaves at about 1e-12 (a rate
    // of -1e11 %): by the hours in the file, below 1e-7 for both.
    const auto rates = std::find(lines.begin(), lines.end(), "Average tax rate T / (y1 + y2), %");
    ASSERT_LT(rates + 9, lines.end()) << r.out;
    std::istringstream csv(after_first_line(read_bytes(optimum)));
    std::string row;
    std::getline(csv, row);  // the header
    int idle = 0;
    while (std::getline(csv, row) && !row.empty() && row[0] != '#') {
        std::vector<std::string> fields;
        std::istringstream in(row);
        for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
        const int i = std::stoi(fields[0]);
        const int j = std::stoi(fields[1]);
        const bool nobody_works = std::stod(fields[7]) < 1e-7 && std::stod(fields[8]) < 1e-7;
        idle += nobody_works ? 1 : 0;
        // Rows of the first block follow the title, the note and the
        // header; the second block's, seven lines on.
        const auto line = rates + 2 + (j <= 10 ? i : 7 + i);
        const std::vector<std::string> cells = tokens_of(*line);
        ASSERT_EQ(cells.front(), std::to_string(i)) << *line;
        EXPECT_EQ(cells[static_cast<std::size_t>(j <= 10 ? j : j - 10)] == "—", nobody_works)
            << i << "," << j << ": " << *line;
    }
    EXPECT_EQ(idle, 4);
}

// What the built-in report refuses, the economy's refuses too: an output
// over an input (the economy file included), a missing allocation, "-"
// twice; nothing is written and the status is 2.
TEST(ModelReport, RefusesWhatTheBuiltInReportRefuses) {
    const TemporaryDirectory dir;
    const std::filesystem::path model = dir.path() / "economy.toml";
    const std::filesystem::path optimum = dir.path() / "optimum.csv";
    std::filesystem::copy_file(DATA / "economy_6x12.toml", model);
    std::filesystem::copy_file(DATA / "economy_6x12_optimum.csv", optimum);
    const auto before = snapshot(dir.path());
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    for (const Case& c : {
             Case{{"--model", model.string(), optimum.string(), "--json", model.string()},
                  "over the economy file being read (--model)"},
             Case{{"--model", model.string(), optimum.string(), "--csv", optimum.string()},
                  "over the result file being read"},
             Case{{"--model", model.string()}, "give the allocation's CSV file"},
             Case{{"--model", model.string(), "-", "--compare", "-"}, "can be read only once"},
             Case{{"--model", model.string(), (dir.path() / "none.csv").string()},
                  "none.csv: cannot be read"},
         }) {
        const RunResult r = run(c.arguments);
        EXPECT_EQ(r.status, REPORT_UNUSABLE_INPUT) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(snapshot(dir.path()), before);
}

// The optimum of the 6 x 12 economy has 40 distinct bundles at six
// decimals; its pooled types agree to about 1e-9, and the summary, the
// export and the binding map count them as pooled (not "72 distinct
// bundles, 0 pairs sharing a bundle").
TEST(ModelReport, PooledTypesAreFoundAtTheSolversPrecision) {
    const TemporaryDirectory dir;
    const std::filesystem::path json = dir.path() / "figures.json";
    const RunResult r =
        run({"--model", (DATA / "economy_6x12.toml").string(),
             (DATA / "economy_6x12_optimum.csv").string(), "--json", json.string()});
    ASSERT_EQ(r.status, REPORT_VERIFIED) << r.err;
    EXPECT_NE(r.out.find("pooling: 40 distinct bundles, 38 types share one"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("pairs sharing a bundle 64"), std::string::npos) << r.out;
    const std::string exported = read_bytes(json);
    EXPECT_NE(exported.find("\"distinct_bundles\": 40"), std::string::npos);
    EXPECT_NE(exported.find("\"conditions_binding_pooled\": 64"), std::string::npos);
}

}  // namespace
}  // namespace coupletax::testing
