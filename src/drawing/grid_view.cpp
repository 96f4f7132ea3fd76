#include "drawing/grid_view.hpp"

#include <cmath>

#include "analysis/format.hpp"

namespace coupletax {

std::string format_cell(double value, ValueStyle style, std::size_t width) {
    const double shown = style == ValueStyle::rate ? value * 100.0 : value;
    // Fixed notation with as many of the usual decimals as fit, then the
    // exponent form, written compactly ("1.5e15") so that even absurd
    // figures stay inside their cell.
    for (int decimals = style == ValueStyle::rate ? 1 : 3; decimals >= 0; --decimals) {
        std::string text = format_fixed(shown, decimals);
        // A tiny negative figure rounds to "-0.0"; it is shown as zero.
        if (text.find_first_not_of("-0.") == std::string::npos && text[0] == '-') text.erase(0, 1);
        if (text.size() <= width && text.find('e') == std::string::npos) return text;
    }
    return compact_exponent(shown, width);
}

std::string cell_text(const GridView& grid, std::size_t r, std::size_t k) {
    const double value = grid.values[r][k];
    if (std::isnan(value)) return "—";
    if (!grid.is_bound(r, k)) return format_cell(value, grid.style);
    return BOUND_MARK + format_cell(value, grid.style, CELL_CHARACTERS - 1);
}

}  // namespace coupletax
