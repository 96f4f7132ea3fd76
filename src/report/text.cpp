// The terminal summary: the verdict, the comparison with the linear
// benchmark and 10 x 10 grids of the tax system, in lines of at most 80
// columns.
#include <cmath>
#include <sstream>

#include "report/format.hpp"
#include "report/report.hpp"
#include "report/view.hpp"

namespace coupletax {

namespace {

constexpr std::size_t LABEL_WIDTH = 5;
constexpr std::size_t CELL_WIDTH = 7;

std::string cell_text(double value, ValueStyle style) {
    return std::isnan(value) ? std::string("—") : format_cell(value, style);
}

void write_grid(std::ostringstream& out, const GridView& grid) {
    out << grid.title << '\n';
    if (!grid.note.empty()) out << grid.note << '\n';
    out << pad_left(grid.corner, LABEL_WIDTH);
    for (const std::string& label : grid.column_labels) out << pad_left(label, CELL_WIDTH);
    out << '\n';
    for (std::size_t r = 0; r < grid.row_labels.size(); ++r) {
        out << pad_left(grid.row_labels[r], LABEL_WIDTH);
        for (const double value : grid.values[r])
            out << pad_left(cell_text(value, grid.style), CELL_WIDTH);
        out << '\n';
    }
    out << '\n';
}

void write_row(std::ostringstream& out, const ComparisonRow& row) {
    out << "  " << pad_right(row.label, 34) << pad_left(row.result, 14)
        << pad_left(row.benchmark, 14) << pad_left(row.change, 14) << '\n';
}

}  // namespace

std::string render_text(const Report& report, std::string_view file_label) {
    const AllocationAnalysis& r = report.result;
    std::ostringstream out;
    out << "coupletax report on " << printable_label(file_label) << '\n';
    out << "100 couple types (i, j): husband's wage 0.2 i, wife's wage 0.1 j, "
           "i, j = 1..10\n\n";

    out << "Verification: " << verdict_line(r) << '\n';
    for (const VerificationLine& line : verification_lines(r)) {
        out << "  " << pad_right(line.label, 22) << line.text << '\n';
        for (const std::string& more : line.continuation) {
            out << "  " << std::string(22, ' ') << more << '\n';
        }
    }
    if (!r.verified()) {
        out << "\nFirst violations:\n";
        const std::size_t shown = std::min(r.violations.size(), VIOLATIONS_SHOWN);
        for (std::size_t k = 0; k < shown; ++k) out << "  " << r.violations[k].description << '\n';
        if (r.violations.size() > shown) {
            out << "  ... and " << r.violations.size() - shown << " more\n";
        }
    }

    out << "\nThe result against the linear benchmark\n";
    write_row(out, {"", "result", "benchmark", "change"});
    for (const ComparisonRow& row : comparison_rows(report)) write_row(out, row);
    out << benchmark_line(report) << '\n';
    out << welfare_gain_line(report) << "\n\n";

    out << "Grids: one row per husband's class (h), one column per wife's class (w).\n\n";
    for (const GridView& grid : terminal_grids(report)) write_grid(out, grid);
    return out.str();
}

}  // namespace coupletax
