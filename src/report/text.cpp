// The terminal summary: the verdict, the comparison with the linear
// benchmark (and another file), the structure of the schedule, and 10 x 10
// grids of the tax system, in lines of at most 80 columns.
#include <cmath>
#include <sstream>

#include "analysis/format.hpp"
#include "model/economy.hpp"
#include "report/report.hpp"
#include "report/view.hpp"

namespace coupletax {

namespace {

constexpr std::size_t LINE_WIDTH = 80;
constexpr std::size_t LABEL_WIDTH = 5;
constexpr std::size_t CELL_WIDTH = 7;
constexpr std::size_t ROW_LABEL_WIDTH = 34;
constexpr std::size_t FIGURE_COLUMN = FIGURE_WIDTH + 1;

void write_grid(std::ostringstream& out, const GridView& grid) {
    for (const std::string& line : wrap_words(grid.title, LINE_WIDTH)) out << line << '\n';
    if (!grid.note.empty()) {
        for (const std::string& line : wrap_words(grid.note, LINE_WIDTH)) out << line << '\n';
    }
    out << pad_left(grid.corner, LABEL_WIDTH);
    for (const std::string& label : grid.column_labels) out << pad_left(label, CELL_WIDTH);
    out << '\n';
    for (std::size_t r = 0; r < grid.row_labels.size(); ++r) {
        out << pad_left(grid.row_labels[r], LABEL_WIDTH);
        for (std::size_t k = 0; k < grid.values[r].size(); ++k) {
            out << pad_left(cell_text(grid, r, k), CELL_WIDTH);
        }
        out << '\n';
    }
    out << '\n';
}

void write_marks(std::ostringstream& out, const MarkGridView& grid) {
    for (const std::string& line : wrap_words(grid.title, LINE_WIDTH)) out << line << '\n';
    for (const std::string& line : wrap_words(grid.note, LINE_WIDTH)) out << line << '\n';
    out << pad_left("h\\w", LABEL_WIDTH);
    for (const std::string& label : grid.column_labels) out << pad_left(label, CELL_WIDTH);
    out << '\n';
    for (std::size_t r = 0; r < grid.row_labels.size(); ++r) {
        out << pad_left(grid.row_labels[r], LABEL_WIDTH);
        for (const std::string& mark : grid.marks[r]) out << pad_left(mark, CELL_WIDTH);
        out << '\n';
    }
    for (const std::string& line : grid.legend) out << "  " << line << '\n';
    out << '\n';
}

void write_row(std::ostringstream& out, const std::string& label,
               const std::vector<std::string>& values) {
    out << "  " << pad_right(label, ROW_LABEL_WIDTH);
    for (const std::string& v : values) out << pad_left(v, FIGURE_COLUMN);
    out << '\n';
}

void write_paragraph(std::ostringstream& out, const std::string& text) {
    for (const std::string& line : wrap_words(text, LINE_WIDTH - 2)) out << "  " << line << '\n';
}

void write_steps(std::ostringstream& out, const StepTable& table) {
    constexpr std::size_t STEP_LABEL = 18;
    constexpr std::size_t STEP_CELL = 5;
    out << "  " << table.title << '\n';
    out << "    " << pad_right(table.class_label, STEP_LABEL);
    for (std::size_t k = 1; k <= table.fall.size(); ++k) {
        out << pad_left(std::to_string(k), STEP_CELL);
    }
    out << '\n';
    for (const auto& [label, counts] :
         {std::pair<const char*, const std::vector<int>*>{"fall", &table.fall},
          {"rise", &table.rise},
          {"stay", &table.stay}}) {
        out << "    " << pad_right(label, STEP_LABEL);
        for (const int n : *counts) out << pad_left(std::to_string(n), STEP_CELL);
        out << '\n';
    }
    out << "    " << pad_right("rho in the class", STEP_LABEL);
    for (const std::string& rho : table.correlation) out << pad_left(rho, STEP_CELL);
    out << '\n';
}

// Jointness, pooling and gains of one file, as sentences, and the steps of
// the wedges line by line.
void write_structure_sentences(std::ostringstream& out, const Report& report) {
    for (const std::string& sentence : jointness_sentences(report.result)) {
        write_paragraph(out, sentence);
    }
    for (const StepTable& table : jointness_tables(report.result)) write_steps(out, table);
    for (const std::string& line : pooling_lines(report.result, LINE_WIDTH - 2)) {
        out << "  " << line << '\n';
    }
    write_paragraph(out, gains_sentence(report));
}

}  // namespace

std::string render_text(const Report& report, std::string_view file_label,
                        const Comparison* comparison) {
    const AllocationAnalysis& r = report.result;
    std::ostringstream out;
    out << "coupletax report on " << printable_label(file_label) << '\n';
    const std::string latin = file_name_in_latin(file_label);
    if (!latin.empty()) out << "  (" << latin << ")\n";
    out << "Economy " << builtin_economy().name
        << ": 100 couple types (i, j), one couple of each,\n"
           "husband's wage 0.2 i, wife's wage 0.1 j, i, j = 1..10\n\n";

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
    if (comparison != nullptr) {
        const AllocationAnalysis& o = comparison->other.result;
        out << "\nCompared with " << printable_label(comparison->label) << ": verification "
            << verdict_line(o) << '\n';
    }

    out << (comparison != nullptr ? "\nThe result and the other file against the linear benchmark\n"
                                  : "\nThe result against the linear benchmark\n");
    const std::vector<std::string> columns = comparison_columns(comparison);
    write_row(out, "", columns);
    for (const ComparisonRow& row : comparison_rows(report, comparison)) {
        write_row(out, row.label, row.values);
    }
    out << benchmark_line(report) << '\n';
    out << welfare_gain_line(report) << '\n';
    for (const std::string& line : wrap_words(precision_line() + ".", LINE_WIDTH)) {
        out << line << '\n';
    }
    if (comparison != nullptr) {
        for (const std::string& line :
             wrap_words(gain_share_line(report, file_label, *comparison), LINE_WIDTH)) {
            out << line << '\n';
        }
    }

    out << "\nThe structure of the schedule (marginal rates are wedges, 1 − c / (w − y))\n";
    write_row(out, "", columns);
    for (const ComparisonRow& row : structure_rows(report, comparison)) {
        write_row(out, row.label, row.values);
    }
    out << (comparison != nullptr ? "The result:\n" : "");
    write_structure_sentences(out, report);
    if (comparison != nullptr) {
        out << "The other file (" << printable_label(comparison->label) << "):\n";
        write_structure_sentences(out, comparison->other);
    }
    out << '\n';

    out << "Grids: one row per husband's class (h), one column per wife's class (w).\n\n";
    const std::vector<GridView> grids = terminal_grids(report);
    // The wedges and the gain first, the binding map beside them, the
    // secondary tax-change ratios last.
    for (std::size_t k = 0; k < grids.size(); ++k) {
        write_grid(out, grids[k]);
        if (grids[k].id == "utility-gain") write_marks(out, binding_grid(r, "binding"));
    }
    return out.str();
}

}  // namespace coupletax
