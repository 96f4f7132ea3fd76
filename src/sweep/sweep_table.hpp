// The sweep's table: the rows of the points in the folder, in point order,
// as CSV and as JSON, both read by pandas (read_csv, read_json) and R
// (read.csv, jsonlite::fromJSON) with no options.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "sweep/point_row.hpp"
#include "sweep/sweep_file.hpp"

namespace coupletax {

struct Gathered {
    std::vector<Row> rows;                // point order
    std::vector<std::size_t> missing;     // points with no row in the folder
    std::vector<std::size_t> unreadable;  // rows that do not parse (left out)
    // files that hold another point's row, or a row whose values are not
    // the point's (a row copied by hand to another name; left out)
    std::vector<std::size_t> misplaced;
    std::size_t failed = 0;
};

Gathered gather_rows(const Sweep& sweep, const std::filesystem::path& folder);

// UTF-8, one header line of the columns, one line per row; numbers in
// shortest round-trip form, an empty field for a figure the point does not
// have, text quoted (with doubled quotes) where it holds a comma, a quote or
// a line end.
std::string table_csv(const Sweep& sweep, const std::vector<Row>& rows);

// A list of the row objects, keys in the columns' order, null for no figure.
std::string table_json(const std::vector<Row>& rows);

}  // namespace coupletax
