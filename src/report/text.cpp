// The terminal summary of an allocation of any economy: the verdict, the
// comparison with the linear benchmark (and another file), the structure of
// the schedule, and N x M grids of the tax system, in lines of at most 80
// columns.  What the file is decides only the first lines: the program's
// result file is named; an economy file's allocation gets its findings one
// to a line, "key: value", which scripts and the docs read.
#include <algorithm>
#include <cmath>
#include <sstream>

#include "analysis/format.hpp"
#include "model/economy.hpp"
#include "report/report.hpp"
#include "report/view.hpp"

namespace coupletax {

namespace {

// Turns an analysed report into one string of terminal text. render_text drives it: it opens with
// either the file's name or the key: value findings, then writes the verdict, the benchmark table,
// the structure of the schedule and the grids, in that order. The helpers append to one shared
// output stream and keep no state of their own, so the order of calls is the order on the page.
// Figures and sentences come ready from the view and analysis functions; the code here decides
// widths, wrapping and which optional parts appear. A null comparison drops the parts about the
// second file.
constexpr std::size_t LINE_WIDTH = 80;
constexpr std::size_t LABEL_WIDTH = 5;
// Together with the label width this fixes how many columns fit on a line: (80 - 5) / 7 gives 10
// cells, a line of 75. Widening the cell to 8 would leave 9 cells per line and so split grids into
// more blocks.
constexpr std::size_t CELL_WIDTH = 7;
// With the two-space indent of write_row the figures start after 36 columns, which leaves 44 for
// all the values of a row.
constexpr std::size_t ROW_LABEL_WIDTH = 34;
// One column more than a figure, so that a figure of full width still has a blank before it.
constexpr std::size_t FIGURE_COLUMN = FIGURE_WIDTH + 1;

// Columns of cells a line takes; a wider grid is written in blocks of
// columns, one under the other.
constexpr std::size_t CELLS_PER_LINE = (LINE_WIDTH - LABEL_WIDTH) / CELL_WIDTH;

// The cells of a grid with `rows` row labels and `columns` columns, in
// blocks of at most CELLS_PER_LINE columns.
template <typename Cell>
void write_cells(std::ostringstream& out, const std::string& corner,
                 const std::vector<std::string>& row_labels,
                 const std::vector<std::string>& column_labels, Cell cell) {
    // Each block repeats the corner, the column labels and all row labels, so it can be read
    // alone. With 23 columns the blocks cover 0 to 9, 10 to 19 and 20 to 22. Without columns
    // nothing is written at all.
    for (std::size_t first = 0; first < column_labels.size(); first += CELLS_PER_LINE) {
        const std::size_t last = std::min(column_labels.size(), first + CELLS_PER_LINE);
        out << pad_left(corner, LABEL_WIDTH);
        for (std::size_t k = first; k < last; ++k) out << pad_left(column_labels[k], CELL_WIDTH);
        out << '\n';
        for (std::size_t r = 0; r < row_labels.size(); ++r) {
            out << pad_left(row_labels[r], LABEL_WIDTH);
            // The cell callback gets the column's index in the whole grid, not within the block,
            // so callers can index their data directly.
            for (std::size_t k = first; k < last; ++k) out << pad_left(cell(r, k), CELL_WIDTH);
            out << '\n';
        }
    }
}

void write_grid(std::ostringstream& out, const GridView& grid) {
    for (const std::string& line : wrap_words(grid.title, LINE_WIDTH)) out << line << '\n';
    // An empty note is skipped here, so it adds no line whatever wrap_words makes of empty text.
    if (!grid.note.empty()) {
        for (const std::string& line : wrap_words(grid.note, LINE_WIDTH)) out << line << '\n';
    }
    write_cells(out, grid.corner, grid.row_labels, grid.column_labels,
                [&](std::size_t r, std::size_t k) { return cell_text(grid, r, k); });
    out << '\n';
}

void write_marks(std::ostringstream& out, const MarkGridView& grid) {
    for (const std::string& line : wrap_words(grid.title, LINE_WIDTH)) out << line << '\n';
    for (const std::string& line : wrap_words(grid.note, LINE_WIDTH)) out << line << '\n';
    // The marks are indexed without a bounds check, so the grid needs one row of marks per row
    // label and one mark per column label.
    write_cells(out, "h\\w", grid.row_labels, grid.column_labels,
                [&](std::size_t r, std::size_t k) { return grid.marks[r][k]; });
    for (const std::string& line : grid.legend) out << "  " << line << '\n';
    out << '\n';
}

// Also writes the heading line of a table: called with an empty label and the column names, it
// puts them over the figures of the rows that follow. The number of values is not checked against
// the headings.
void write_row(std::ostringstream& out, const std::string& label,
               const std::vector<std::string>& values) {
    out << "  " << pad_right(label, ROW_LABEL_WIDTH);
    for (const std::string& v : values) out << pad_left(v, FIGURE_COLUMN);
    out << '\n';
}

void write_paragraph(std::ostringstream& out, const std::string& text) {
    // Wrapped two columns short of the line width, because the indent added to every line takes
    // those two.
    for (const std::string& line : wrap_words(text, LINE_WIDTH - 2)) out << "  " << line << '\n';
}

void write_steps(std::ostringstream& out, const StepTable& table) {
    constexpr std::size_t STEP_INDENT = 4;
    constexpr std::size_t STEP_LABEL = 18;
    // Room for 11 classes per line: (80 - 4 - 18) / 5 rounds down to 11, a line of 77 columns. A
    // table of 23 classes is thus written as 11, 11 and 1.
    constexpr std::size_t STEP_CELL = 5;
    // More classes than a line takes are written in blocks, one under the
    // other.
    constexpr std::size_t PER_LINE = (LINE_WIDTH - STEP_INDENT - STEP_LABEL) / STEP_CELL;
    out << "  " << table.title << '\n';
    const std::string indent(STEP_INDENT, ' ');
    // The length of the fall counts sets the number of classes; rise, stay and correlation are
    // read at the same indices and must be at least as long. An empty table leaves just its title.
    for (std::size_t first = 0; first < table.fall.size(); first += PER_LINE) {
        const std::size_t last = std::min(table.fall.size(), first + PER_LINE);
        out << indent << pad_right(table.class_label, STEP_LABEL);
        for (std::size_t k = first; k < last; ++k)
            out << pad_left(std::to_string(k + 1), STEP_CELL);
        out << '\n';
        // The pairs hold pointers, so the count vectors are not copied. Only the first pair spells
        // out its type; the list's element type is deduced from it and the other braces convert to
        // it.
        for (const auto& [label, counts] :
             {std::pair<const char*, const std::vector<int>*>{"fall", &table.fall},
              {"rise", &table.rise},
              {"stay", &table.stay}}) {
            out << indent << pad_right(label, STEP_LABEL);
            for (std::size_t k = first; k < last; ++k) {
                out << pad_left(std::to_string((*counts)[k]), STEP_CELL);
            }
            out << '\n';
        }
        out << indent << pad_right("rho in the class", STEP_LABEL);
        // The correlations arrive as text and are only padded, unlike the counts above.
        for (std::size_t k = first; k < last; ++k) out << pad_left(table.correlation[k], STEP_CELL);
        out << '\n';
    }
}

// Jointness, pooling and gains of one file, as sentences, and the steps of
// the wedges line by line.
void write_structure_sentences(std::ostringstream& out, const Report& report) {
    for (const std::string& sentence : jointness_sentences(report.result)) {
        write_paragraph(out, sentence);
    }
    for (const StepTable& table : jointness_tables(report.result)) write_steps(out, table);
    // These lines are broken by pooling_lines itself, which is told the width left after the
    // indent; they are not wrapped again here.
    for (const std::string& line : pooling_lines(report.result, LINE_WIDTH - 2)) {
        out << "  " << line << '\n';
    }
    write_paragraph(out, gains_sentence(report));
}

// An undefined correlation is NaN and is shown as a dash instead of a number.
std::string correlation_text(double r) { return std::isnan(r) ? "—" : format_fixed(r, 3); }

// Takes a fraction, not a percentage: 0.457 becomes "45.7 %".
std::string percent(double share) { return format_fixed(100.0 * share, 1) + " %"; }

// An economy file's allocation: its findings one to a line, "key: value".
void write_findings_by_line(std::ostringstream& out, const Report& report,
                            std::string_view file_label, const AllocationComparison* comparison) {
    const AllocationAnalysis& a = report.result;
    const TypeGrid& g = report.allocation;
    // The benchmark is dereferenced without a test, so a report that comes this way must carry
    // one.
    const Benchmark& b = *report.benchmark;
    out << "economy: " << g.name << " (" << g.hash << "), " << g.husband_classes() << " x "
        << g.wife_classes() << " couple types, " << format_general(g.total_mass(), 6)
        << " couples, incentive conditions between "
        << (g.scope == IncentiveScope::all_pairs ? "all pairs" : "neighbours") << '\n';
    out << "file: " << printable_label(file_label) << '\n';
    out << "verification: " << (a.verified() ? "passed" : "FAILED") << " (" << a.feasible_bundles
        << " bundles feasible, " << a.conditions_checked << " conditions, " << a.conditions_violated
        << " violated, " << a.conditions_binding << " binding, largest envy "
        << format_general(a.largest_envy, 3) << ")\n";
    // Stops at VIOLATIONS_SHOWN without saying how many are left out; that count follows in the
    // "First violations" part of render_text.
    for (std::size_t k = 0; k < a.violations.size() && k < VIOLATIONS_SHOWN; ++k) {
        out << "  " << a.violations[k].description << '\n';
    }
    out << "budget: raises " << format_fixed(a.budget, 6) << " (required "
        << format_fixed(report.rules.budget_requirement, 6) << "; the benchmark raises "
        << format_fixed(b.analysis.budget, 6) << ")\n";
    out << "benchmark: linear tax, husband " << format_fixed(100.0 * b.husband_rate, 0)
        << " %, wife " << format_fixed(100.0 * b.wife_rate, 0) << " %, transfer "
        << format_fixed(b.transfer, 6) << ", welfare " << format_fixed(b.analysis.welfare, 6)
        << '\n';
    out << "welfare: " << format_fixed(a.welfare, 8) << " (gain over the benchmark "
        << format_signed(report.welfare_gain, 8) << ")\n";
    // An undefined equivalent drops the whole line, so a reader of the keys must not expect it in
    // every summary. The value is a fraction: 0.0125 is written as 1.250 percent.
    if (!std::isnan(report.consumption_equivalent)) {
        out << "consumption equivalent: the gain is worth "
            << format_signed(100.0 * report.consumption_equivalent, 3)
            << " % of every couple's benchmark consumption\n";
    }
    // This finding is wrapped, so only its first line carries the key and a script must join the
    // lines after it. The findings streamed directly in this function are left unwrapped, each on
    // one line however long.
    for (const std::string& line :
         wrap_words("who gains: " + gains_sentence(report.gains, "types"), LINE_WIDTH)) {
        out << line << '\n';
    }
    const Participation& p = a.participation;
    out << "participation: both work in " << p.both << " types, the husband only in "
        << p.husband_only << ", the wife only in " << p.wife_only << ", neither in " << p.neither
        << "; wives work in " << percent(a.wives_working) << " of couples, husbands in "
        << percent(a.husbands_working) << '\n';
    out << "wife's wedge: rank correlation with her husband's income "
        << correlation_text(a.jointness.wife.rank_correlation) << " over "
        << a.jointness.wife.workers
        << " working wives; steps along her husband's classes: " << a.jointness.wife.steps.fall
        << " fall, " << a.jointness.wife.steps.rise << " rise, " << a.jointness.wife.steps.stay
        << " stay\n";
    out << "husband's wedge: rank correlation with his wife's income "
        << correlation_text(a.jointness.husband.rank_correlation) << " over "
        << a.jointness.husband.workers << " working husbands\n";
    out << "pooling: " << a.pooling.distinct_bundles << " distinct bundles, "
        << a.pooling.pooled_types() << " types share one\n";
    out << "binding conditions towards lower types " << a.binding_map.lower << ", higher "
        << a.binding_map.higher << ", mixed " << a.binding_map.mixed << "; pairs sharing a bundle "
        << a.binding_map.pooled << '\n';
    if (comparison != nullptr) {
        const Report& o = comparison->other;
        for (const std::string& line :
             comparison_findings(file_label, comparison->label, o.result.verified(),
                                 o.result.welfare, o.welfare_gain, comparison->gain_share)) {
            out << line << '\n';
        }
    }
}

}  // namespace

// The comparison may be null; it is tested before each use. The text is built in memory and
// returned whole, so the caller decides when anything is written out.
std::string render_text(const Report& report, std::string_view file_label,
                        const AllocationComparison* comparison) {
    const AllocationAnalysis& r = report.result;
    std::ostringstream out;
    // The figure source tells the two kinds of file apart: figures at six decimals mean the
    // program's result file, which is introduced by name. Any other source gets the findings by
    // line first, and then the same sections as a result file.
    if (report.rules.source == FigureSource::six_decimals) {
        out << "coupletax report on " << printable_label(file_label) << '\n';
        const std::string latin = file_name_in_latin(file_label);
        // An empty result means there is no second form of the name to show, and the line is left
        // out.
        if (!latin.empty()) out << "  (" << latin << ")\n";
    } else {
        write_findings_by_line(out, report, file_label, comparison);
        out << '\n';
    }
    for (const std::string& line : economy_lines(report.allocation)) out << line << '\n';
    out << '\n';

    out << "Verification: " << verdict_line(r) << '\n';
    for (const VerificationLine& line : verification_lines(r, report.rules)) {
        out << "  " << pad_right(line.label, 22) << line.text << '\n';
        for (const std::string& more : line.continuation) {
            // The blank stretch matches the 22 columns of the label, so continued text starts
            // under the text of the first line.
            out << "  " << std::string(22, ' ') << more << '\n';
        }
    }
    if (!r.verified()) {
        out << "\nFirst violations:\n";
        const std::size_t shown = std::min(r.violations.size(), VIOLATIONS_SHOWN);
        for (std::size_t k = 0; k < shown; ++k) out << "  " << r.violations[k].description << '\n';
        // With 13 violations, 10 are listed and the line says 3 more. The unsigned subtraction
        // cannot wrap, since shown is at most the size.
        if (r.violations.size() > shown) {
            out << "  ... and " << r.violations.size() - shown << " more\n";
        }
    }
    if (comparison != nullptr) {
        const AllocationAnalysis& o = comparison->other.result;
        out << '\n';
        for (const std::string& line :
             wrap_words("Compared with " + printable_label(comparison->label) + ": verification " +
                            verdict_line(o),
                        LINE_WIDTH)) {
            out << line << '\n';
        }
    }

    out << (comparison != nullptr ? "\nThe result and the other file against the linear benchmark\n"
                                  : "\nThe result against the linear benchmark\n");
    // The same headings serve both tables below. They depend on whether there is a comparison, so
    // the rows must be built with the same comparison pointer or the values would not sit under
    // their headings.
    const std::vector<std::string> columns = comparison_columns(comparison);
    write_row(out, "", columns);
    for (const FigureRow& row : comparison_rows(report, comparison)) {
        write_row(out, row.label, row.values);
    }
    out << benchmark_line(report) << '\n';
    out << welfare_gain_line(report) << '\n';
    // The full stop is added before wrapping, so that it counts towards the line width.
    for (const std::string& line : wrap_words(precision_line(report) + ".", LINE_WIDTH)) {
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
    for (const FigureRow& row : structure_rows(report, comparison)) {
        write_row(out, row.label, row.values);
    }
    // The heading is needed only when two sets of sentences follow; with one file nothing is
    // printed here.
    out << (comparison != nullptr ? "The result:\n" : "");
    write_structure_sentences(out, report);
    if (comparison != nullptr) {
        out << "The other file (" << printable_label(comparison->label) << "):\n";
        // The other file goes through the same writer with its own report, so both parts have the
        // same layout and can be read against each other.
        write_structure_sentences(out, comparison->other);
    }
    out << '\n';

    out << "Grids: one row per husband's class (h), one column per wife's class (w).\n\n";
    const std::vector<GridView> grids = terminal_grids(report);
    // The wedges and the gain first, the binding map beside them, the
    // secondary tax-change ratios last.
    for (std::size_t k = 0; k < grids.size(); ++k) {
        write_grid(out, grids[k]);
        // The place of the binding map hangs on the id of the grid before it. If terminal_grids
        // returned no grid with this id, the map would be missing from the summary without any
        // message.
        if (grids[k].id == "utility-gain") write_marks(out, binding_grid(r, "binding"));
    }
    return out.str();
}

}  // namespace coupletax
