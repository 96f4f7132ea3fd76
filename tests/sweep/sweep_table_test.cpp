// The sweep's table: the exact bytes of its CSV for rows with every kind of
// field, and the rows gathered from a folder in point order.

#include "sweep/sweep_table.hpp"

#include <gtest/gtest.h>

#include "analysis/type_figures.hpp"
#include "sweep/sweep_folder.hpp"
#include "sweep_support.hpp"

namespace coupletax {
namespace {

using testing::TemporaryDirectory;

Sweep sweep_of(const std::filesystem::path& dir) {
    const auto path = testing::write_sweep(
        dir, "[[parameter]]\npath = \"population.correlation\"\nvalues = [0.1, 0.5]\n");
    return *read_sweep_file(path).sweep;
}

// Numbers in shortest round-trip form, integers as integers, an empty field
// for null, text quoted with doubled quotes only where it holds a comma, a
// quote or a line end; the columns of row_columns in order, missing keys
// empty.
TEST(SweepTable, CsvFieldsAreRoundTripNumbersAndQuotedTextWhereNeeded) {
    const TemporaryDirectory dir;
    const Sweep sweep = sweep_of(dir.path());
    Row solved;
    solved["point"] = 0;
    solved["population.correlation"] = 0.1;
    solved["status"] = "solved";
    solved["reason"] = nullptr;
    solved["optimum_welfare"] = -124.10312912345678;
    solved["iterations"] = 16;
    Row failed;
    failed["point"] = 1;
    failed["population.correlation"] = 0.5;
    failed["status"] = "failed";
    failed["reason"] = "the worker said \"no\", then stopped";
    const std::string csv = table_csv(sweep, {solved, failed});
    const std::vector<std::string> columns = row_columns(sweep);
    std::string header;
    for (const std::string& c : columns) header += (header.empty() ? "" : ",") + c;
    ASSERT_EQ(csv.substr(0, csv.find('\n')), header);
    // The second and third lines, field by field.
    const auto line = [&](int n) {
        std::size_t at = 0;
        for (int k = 0; k < n; ++k) at = csv.find('\n', at) + 1;
        return csv.substr(at, csv.find('\n', at) - at);
    };
    std::string first = "0,0.1,solved,";
    std::string second = "1,0.5,failed,\"the worker said \"\"no\"\", then stopped\"";
    for (std::size_t k = 4; k < columns.size(); ++k) {
        first += ',';
        second += ',';
        if (columns[k] == "optimum_welfare") first += "-124.10312912345678";
        if (columns[k] == "iterations") first += "16";
    }
    EXPECT_EQ(line(1), first);
    EXPECT_EQ(line(2), second);
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 3);
}

// Rows are gathered in point order; a point with no row is missing, one
// whose row does not parse is named and left out.
TEST(SweepTable, GathersTheRowsInPointOrderAndNamesTheRest) {
    const TemporaryDirectory dir;
    Sweep sweep = sweep_of(dir.path());
    sweep.parameters[0].values = {0.1, 0.2, 0.3, 0.4, 0.5};
    const std::filesystem::path folder = dir.path() / "out";
    std::filesystem::create_directory(folder);
    const auto row = [](int point, double value, const char* rest) {
        return "{\"point\": " + std::to_string(point) +
               ", \"population.correlation\": " + round_trip_text(value) + ", " + rest + "}\n";
    };
    testing::write_bytes(point_path(folder, 3, PointFile::row),
                         row(3, 0.4, "\"status\": \"failed\", \"reason\": \"x\""));
    testing::write_bytes(point_path(folder, 0, PointFile::row),
                         row(0, 0.1, "\"status\": \"solved\""));
    testing::write_bytes(point_path(folder, 2, PointFile::row), "{\"point\": 2, \"stat");
    // Point 0's row copied by hand to point 4's name, and a row of point 1
    // with another value: neither is the point's.
    testing::write_bytes(point_path(folder, 4, PointFile::row),
                         row(0, 0.1, "\"status\": \"solved\""));
    testing::write_bytes(point_path(folder, 1, PointFile::row),
                         row(1, 0.25, "\"status\": \"solved\""));
    const Gathered g = gather_rows(sweep, folder);
    ASSERT_EQ(g.rows.size(), 2U);
    EXPECT_EQ(g.rows[0]["point"], 0);
    EXPECT_EQ(g.rows[1]["point"], 3);
    EXPECT_EQ(g.missing, std::vector<std::size_t>{});
    EXPECT_EQ(g.unreadable, std::vector<std::size_t>{2});
    EXPECT_EQ(g.misplaced, (std::vector<std::size_t>{1, 4}));
    EXPECT_EQ(g.failed, 1U);
}

}  // namespace
}  // namespace coupletax
