// Heatmaps over the type grid as inline SVG: one coloured cell per type (or
// per step between classes), with its value printed and in its hover text,
// axes and a colour bar.  Written for the HTML page.
#pragma once

#include <string>
#include <vector>

#include "drawing/grid_view.hpp"

namespace coupletax {

// The value range that a heatmap's colours span, fitted to the data with
// round ends.  Sequential maps run from a round number at or below the
// smallest value to one at or above the largest.  Diverging (signed) maps
// keep zero white; each side of zero reaches a round number just above
// its largest magnitude (a side without values gets no room, so no half of
// the scale goes unused), or, where that largest value is more than twice
// the round number above the 95th percentile, that number: a few extreme
// cells (the average rate of a couple that earns next to nothing) do not
// wash out the rest.  Bounds (non-workers' wedges) are not values and take
// no part in the range.
struct ColourRange {
    double low = 0.0;
    double high = 1.0;
    // Values this close beyond an end count as on it (rounding residue of
    // the sign the scale has no room for).
    double slack = 0.0;
};

// One range for maps that are to be read against each other.
ColourRange colour_range(const std::vector<const GridView*>& grids);

// A <figure> with the caption inside and the SVG map.  Cells beyond the
// range take the end colour and, so that none passes for a value inside
// the scale, a dashed outline and a hover text that says so; the legend
// then gives the range of the map's own values.  Bounds get a grey hatch
// and the bound mark.
std::string render_heatmap(const GridView& grid, const ColourRange& range);

}  // namespace coupletax
