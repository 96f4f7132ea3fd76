// A grid of short marks over the type grid as inline SVG: the binding map,
// one cell per type with the directions in which its incentive conditions
// bind, lightly coloured by combination.  Written for the HTML page.
#pragma once

#include <string>

#include "drawing/grid_view.hpp"

namespace coupletax {

// A <figure> with the caption inside, the SVG grid and its legend.
std::string render_mark_grid(const MarkGridView& grid);

}  // namespace coupletax
