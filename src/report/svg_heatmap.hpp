// Heatmaps over the type grid as inline SVG: one coloured cell per type (or
// per step between classes), with its value printed and in its hover text,
// axes and a colour bar.  Written for the HTML page.
#pragma once

#include <string>
#include <vector>

#include "report/view.hpp"

namespace coupletax {

// The value range that a heatmap's colours span.  Sequential maps run from
// the smallest to the largest value; diverging maps are symmetric about
// zero and reach a round number just above the 95th percentile of the
// magnitudes, so that a few extreme cells (the average rate of a couple
// that earns next to nothing) do not wash out the rest.  Bounds
// (non-workers' wedges) are not values and take no part in the range.
struct ColourRange {
    double low = 0.0;
    double high = 1.0;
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
