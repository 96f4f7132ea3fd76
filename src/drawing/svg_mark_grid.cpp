/*
 * Draws a table of short marks as one SVG figure, with a coloured square, hover text and printed
 * mark for each pair of row and column label. The label lists set the size of the grid, and
 * everything below it is placed by fixed offsets from its bottom edge. Colours come from the
 * category bits, independently of the mark's text.
 */
#include "drawing/svg_mark_grid.hpp"

#include <sstream>

#include "analysis/binding_map.hpp"
#include "drawing/html_text.hpp"

namespace coupletax {

namespace {

// The view's strings pass through here before they are written, since a bare < or & in a label
// would break the markup.
std::string escaped(std::string_view text) { return html_escaped(text); }

}  // namespace

std::string render_mark_grid(const MarkGridView& grid) {
    std::ostringstream out;
    constexpr int CELL = 40;
    constexpr int LEFT = 66;
    constexpr int TOP = 8;
    const int rows = static_cast<int>(grid.row_labels.size());
    const int columns = static_cast<int>(grid.column_labels.size());
    const int width = LEFT + columns * CELL + 20;
    // Four rows and two legend lines give 8 + 160 + 46 + 28 = 242, which leaves 6 units under the
    // last legend baseline at 236. Keep this in step with the legend offsets below.
    const int height = TOP + rows * CELL + 46 + 14 * static_cast<int>(grid.legend.size());
    out << "<figure id=\"" << escaped(grid.id) << "\"><figcaption>" << escaped(grid.title)
        << " <span class=\"note\">" << escaped(grid.note) << "</span></figcaption>\n<svg width=\""
        << width << "\" height=\"" << height << "\" viewBox=\"0 0 " << width << ' ' << height
        << "\" role=\"img\" aria-label=\"" << escaped(grid.title) << "\">\n";
    // Light fills by combination: lower blue, higher orange, diagonal
    // green, mixtures in between.
    // A type that binds only against a neighbour it shares its bundle
    // with is grey: indifferent by construction.
    const auto fill_of = [](unsigned bits) -> const char* {
        // Tested before the bit is masked off; otherwise a type with this bit alone would fall
        // into case 0 and look like one with no bits set.
        if (bits == POOLED_BIT) return "#e8e8e8";
        // With other bits present the pooled bit does not affect the colour. Single directions
        // have their own fill, and a sum such as 1 + 2 = 3 takes the default.
        switch (bits & ~POOLED_BIT) {
            case 0:
                return "#ffffff";
            case 1:
                return "#c6dbef";
            case 2:
                return "#fdd0a2";
            case 4:
                return "#c7e9c0";
            default:
                return "#e0d3ec";
        }
    };
    // The categories and marks are indexed by the label counts, so both must hold an entry for
    // every row and column label.
    for (int r = 0; r < rows; ++r) {
        for (int k = 0; k < columns; ++k) {
            const auto row = static_cast<std::size_t>(r);
            const auto column = static_cast<std::size_t>(k);
            const int x = LEFT + k * CELL;
            const int y = TOP + r * CELL;
            out << "<rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << CELL << "\" height=\""
                << CELL << "\" fill=\"" << fill_of(grid.categories[row][column])
                << "\" stroke=\"#dddddd\"><title>type (" << r + 1 << "," << k + 1 << "), wages "
                << escaped(grid.row_labels[row]) << " and " << escaped(grid.column_labels[column])
                << ": " << escaped(grid.marks[row][column]) << "</title></rect><text x=\""
                << x + CELL / 2 << "\" y=\"" << y + CELL / 2 + 4
                << "\" text-anchor=\"middle\" class=\"cell\">" << escaped(grid.marks[row][column])
                << "</text>\n";
        }
    }
    // Written after the cells so that their pale outlines do not paint over the frame.
    out << "<rect x=\"" << LEFT << "\" y=\"" << TOP << "\" width=\"" << columns * CELL
        << "\" height=\"" << rows * CELL << "\" fill=\"none\" stroke=\"#444444\"/>\n";
    // Below the grid the baselines are stacked at 16 for these labels, 36 for the axis title and
    // from 54 on for the legend.
    for (int k = 0; k < columns; ++k) {
        out << "<text x=\"" << LEFT + k * CELL + CELL / 2 << "\" y=\"" << TOP + rows * CELL + 16
            << "\" text-anchor=\"middle\">"
            << escaped(grid.column_labels[static_cast<std::size_t>(k)]) << "</text>";
    }
    for (int r = 0; r < rows; ++r) {
        out << "<text x=\"" << LEFT - 6 << "\" y=\"" << TOP + r * CELL + CELL / 2 + 4
            << "\" text-anchor=\"end\">" << escaped(grid.row_labels[static_cast<std::size_t>(r)])
            << "</text>";
    }
    out << "\n<text x=\"" << LEFT + columns * CELL / 2 << "\" y=\"" << TOP + rows * CELL + 36
        << "\" text-anchor=\"middle\" class=\"axis\">" << escaped(grid.column_axis) << "</text>";
    out << "<text transform=\"translate(14 " << TOP + rows * CELL / 2
        << ") rotate(-90)\" text-anchor=\"middle\" class=\"axis\">" << escaped(grid.row_axis)
        << "</text>\n";
    for (std::size_t n = 0; n < grid.legend.size(); ++n) {
        out << "<text x=\"" << LEFT << "\" y=\""
            << TOP + rows * CELL + 54 + 14 * static_cast<int>(n) << "\" class=\"legend\">"
            << escaped(grid.legend[n]) << "</text>";
    }
    out << "\n</svg></figure>\n";
    return out.str();
}

}  // namespace coupletax
