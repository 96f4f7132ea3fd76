// The sweep's HTML page: every figure of the rows plotted against the swept
// parameter (a line per figure, spouses side by side in one plot), or, for
// a sweep of two parameters, a heatmap of each figure over the pairs of
// values.  Drawn with the report's SVG plots and heatmaps; one
// self-contained file, no scripts.
#pragma once

#include <string>
#include <vector>

#include "sweep/point_row.hpp"
#include "sweep/sweep_file.hpp"

namespace coupletax {

struct Gathered;

std::string render_sweep_page(const Sweep& sweep, const Gathered& gathered);

// One figure of the page: its title and the columns it draws (one line, or
// one heatmap, each).
struct FigureSpec {
    std::string id;
    std::string title;
    bool percent = false;                                      // the columns are shares
    std::vector<std::pair<std::string, std::string>> columns;  // (column, label)
};
const std::vector<FigureSpec>& sweep_figures();
// The figures of this sweep's page: those above and, when the sweep names a
// tax regime, the regime's share of the optimum's gain and its consumption
// equivalent beside the optimum's.
std::vector<FigureSpec> sweep_figures(const Sweep& sweep);

}  // namespace coupletax
