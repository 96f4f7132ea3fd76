/*
 * Collects the points' row files from the folder and turns them into text. gather_rows visits the
 * points in number order and sorts each into one outcome: kept, missing, unreadable or misplaced.
 * The kept rows then go to table_csv or table_json, which return strings and leave the writing to
 * the caller.
 */
#include "sweep/sweep_table.hpp"

#include "analysis/type_figures.hpp"
#include "sweep/sweep_folder.hpp"

namespace coupletax {

namespace {

std::string csv_text(const std::string& text) {
    // Text without special characters is passed unchanged; otherwise a,"b" becomes "a,""b""".
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string csv_field(const Row& value) {
    if (value.is_null()) return "";
    if (value.is_string()) return csv_text(value.get<std::string>());
    if (value.is_number_integer()) return std::to_string(value.get<long long>());
    if (value.is_number_float()) return round_trip_text(value.get<double>());
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    // Lists and objects go in as their JSON text, quoted when it holds commas or quotes.
    return csv_text(value.dump());
}

}  // namespace

Gathered gather_rows(const Sweep& sweep, const std::filesystem::path& folder) {
    Gathered gathered;
    for (std::size_t p = 0; p < sweep.points(); ++p) {
        std::string text;
        if (!read_text(point_path(folder, p, PointFile::row), text)) {
            gathered.missing.push_back(p);
            continue;
        }
        // Exceptions are switched off, so malformed text gives a discarded value and one bad file
        // does not stop the gathering.
        Row row = Row::parse(text, nullptr, false);
        if (row.is_discarded() || !row.is_object()) {
            gathered.unreadable.push_back(p);
            continue;
        }
        if (!row_belongs(row, sweep, p)) {
            gathered.misplaced.push_back(p);
            continue;
        }
        // A failed point is counted and its row still kept, so failed is never more than
        // rows.size().
        if (!row_solved(row)) ++gathered.failed;
        gathered.rows.push_back(std::move(row));
    }
    return gathered;
}

std::string table_csv(const Sweep& sweep, const std::vector<Row>& rows) {
    const std::vector<std::string> columns = row_columns(sweep);
    std::string csv;
    for (std::size_t k = 0; k < columns.size(); ++k) {
        if (k > 0) csv += ',';
        csv += csv_text(columns[k]);
    }
    csv += '\n';
    for (const Row& row : rows) {
        for (std::size_t k = 0; k < columns.size(); ++k) {
            if (k > 0) csv += ',';
            const auto value = row.find(columns[k]);
            // The comma is written even when the value is absent, which keeps later fields under
            // their headers.
            if (value != row.end()) csv += csv_field(*value);
        }
        csv += '\n';
    }
    return csv;
}

std::string table_json(const std::vector<Row>& rows) {
    Row list = Row::array();
    for (const Row& row : rows) list.push_back(row);
    return list.dump(2) + "\n";
}

}  // namespace coupletax
