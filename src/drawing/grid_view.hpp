// A grid of figures over the couple types (or over the steps between
// classes), as the drawing's heatmaps and the terminal's tables show it:
// titles, axes, labels, one value per cell and how it is to be written and
// coloured.  Independent of any economy and of how it is drawn.
#pragma once

#include <string>
#include <vector>

namespace coupletax {

enum class ValueStyle {
    amount,   // consumption, earnings, tax: three decimals
    hours,    // share of the time endowment: three decimals
    rate,     // a share shown in percent, one decimal
    utility,  // a utility difference: three decimals
};

// A grid cell: compact text of at most `width` characters for a finite
// value (callers show NaN as a dash).
inline constexpr std::size_t CELL_CHARACTERS = 6;
std::string format_cell(double value, ValueStyle style, std::size_t width = CELL_CHARACTERS);

// A cell that is a lower bound rather than a value (the wedge of a spouse
// who does not work) is shown with this in front: "≥12.0".
inline constexpr const char* BOUND_MARK = "≥";

enum class ColourScale {
    sequential,  // low to high
    diverging,   // centred on zero: negative and positive in two hues
};

struct GridView {
    std::string id;  // for the HTML page
    std::string title;
    std::string note;
    std::string corner;  // the terminal's label above the row labels
    std::string row_axis;
    std::string column_axis;
    std::vector<std::string> row_labels;
    std::vector<std::string> column_labels;
    std::vector<std::vector<double>> values;  // [row][column], NaN where undefined
    // [row][column]: the value is only a lower bound; empty when no cell is.
    std::vector<std::vector<bool>> bound;
    ValueStyle style = ValueStyle::amount;
    ColourScale scale = ColourScale::sequential;
    bool is_bound(std::size_t r, std::size_t k) const { return !bound.empty() && bound[r][k]; }
};

// The text of a cell as both renderers show it: "—" for no value, the
// bound mark in front of a bound.
std::string cell_text(const GridView& grid, std::size_t r, std::size_t k);

// A grid of short marks, one per type.
struct MarkGridView {
    std::string id;
    std::string title;
    std::string note;
    std::string row_axis;
    std::string column_axis;
    std::vector<std::string> row_labels;
    std::vector<std::string> column_labels;
    std::vector<std::vector<std::string>> marks;    // [row][column]
    std::vector<std::vector<unsigned>> categories;  // [row][column], for colours
    std::vector<std::string> legend;                // one line per mark
};

}  // namespace coupletax
